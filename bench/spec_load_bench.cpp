// Loading a directory of generated spec files: the whole path from text to validated object
// with its canonical text, against the TOML parse alone. Loading should be bounded by
// parsing, not by our own code.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/toml.h"
#include "spec_model/canonical/document.h"
#include "spec_model/load/load_spec.h"
#include "spec_model/load/read_toml.h"
#include "spec_model/toml/collect_comments.h"
#include "spec_model/validate/validate_document.h"

namespace {

using mvd::spec::SpecKind;

struct SpecFile {
  std::string path;
  SpecKind kind;
  std::string text;
};

std::string journey(int i) {
  return "# checkout journey " + std::to_string(i) +
         "\napiVersion = \"v1\"\nkind = \"Journey\"\n\n[metadata]\nname = \"checkout-" +
         std::to_string(i) +
         "\"\nowner = \"web-team\"\nlabels = { app = \"shop\", tier = \"web\" }\n\n[spec]\n"
         "selector = { matchLabels = { site = \"eu\" } }\ninterval = \"5m\"\ntimeout = \"30s\"  # hard limit\n"
         "browser = { startUrl = \"https://shop.example/\", allowHosts = [\"cdn.example\"] }\n"
         "script = '''\napp.navigate('/');\napp.step('search', () => {\n"
         "  app.fill('#q', 'socks');\n  app.press('Enter');\n});\n"
         "app.assert(app.readText('h1').includes('socks'));\n'''\n\n[spec.secrets]\n"
         "LOGIN = { secretRef = \"SHOP_LOGIN\" }\n";
}

std::string usage(int i) {
  return "apiVersion = \"v1\"\nkind = \"Usage\"\n[metadata]\nname = \"usage-" + std::to_string(i) +
         "\"\nowner = \"it\"\n[spec]\nselector = {}\ninterval = \"1h\"\nport = 9182\n"
         "apps = { unmapped = \"bucket\" }\n"
         "web = { domains = [\"*.intranet.example\", \"mail.example\"], idleThreshold = \"5m\" }\n"
         "[[spec.products]]\nname = \"office\"\nmatch = [\"winword.exe\", \"excel.exe\"]\n"
         "[[spec.products]]\nname = \"browser\"\nmatch = [\"chrome.exe\", \"msedge.exe\"]\n";
}

std::string layer(int i) {
  std::string text = "apiVersion = \"v1\"\nkind = \"Layer\"\n[metadata]\nname = \"edge-" +
                     std::to_string(i) + "\"\nowner = \"ops\"\n[spec]\nprecedence = 10\nagentKind = \"telegraf\"\nselector = {}\n"
                     "[spec.tags]\nenv = \"prod\"\n";
  for (int k = 0; k < 8; ++k) {
    text += "# input " + std::to_string(k) + "\n[spec.instances.\"inputs.cpu.n" + std::to_string(k) +
            "\".options]\npercpu = true\ntotalcpu = true\ncollect_cpu_time = false\n";
  }
  return text;
}

std::vector<SpecFile> generate(int count) {
  std::vector<SpecFile> files;
  for (int i = 0; i < count; ++i) {
    switch (i % 3) {
      case 0: files.push_back({"journeys/j" + std::to_string(i) + ".toml", SpecKind::Journey, journey(i)}); break;
      case 1: files.push_back({"usage/u" + std::to_string(i) + ".toml", SpecKind::Usage, usage(i)}); break;
      default: files.push_back({"layers/l" + std::to_string(i) + ".toml", SpecKind::Layer, layer(i)}); break;
    }
  }
  return files;
}

const std::vector<SpecFile>& files() {
  static const auto generated = generate(3000);
  return generated;
}

void BM_LoadDirectory(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t canonical_bytes = 0;
    for (const auto& file : files()) {
      auto load = mvd::spec::load_spec_file(file.path, file.text);
      auto* loaded = std::get_if<mvd::spec::LoadedSpec>(&load);
      if (!loaded) {
        state.SkipWithError(std::get<std::vector<mvd::spec::Diagnostic>>(load)[0].message.c_str());
        return;
      }
      canonical_bytes += loaded->canonical.size();
    }
    benchmark::DoNotOptimize(canonical_bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_LoadDirectory)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t tables = 0;
    for (const auto& file : files()) {
      auto parsed = toml::parse(file.text);
      tables += parsed ? parsed.table().size() : 0;
    }
    benchmark::DoNotOptimize(tables);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The stages of a load one by one, to show where the time goes.
void BM_StageRead(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& file : files()) benchmark::DoNotOptimize(mvd::spec::read_spec_toml(file.text));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_StageRead)->Unit(benchmark::kMillisecond);

void BM_StageLayout(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& file : files()) {
      benchmark::DoNotOptimize(mvd::spec::collect_spec_comments(file.text));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_StageLayout)->Unit(benchmark::kMillisecond);

void BM_StageValidateAndWrite(benchmark::State& state) {
  std::vector<mvd::base::Json> documents;
  for (const auto& file : files()) {
    documents.push_back(std::get<mvd::base::Json>(mvd::spec::read_spec_toml(file.text)));
  }
  const mvd::spec::SpecComments no_comments;
  for (auto _ : state) {
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const auto& file = files()[i];
      benchmark::DoNotOptimize(mvd::spec::validate_spec_document(file.path, file.kind, documents[i]));
      benchmark::DoNotOptimize(mvd::spec::write_canonical_spec(documents[i], file.kind, no_comments));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files().size()));
}
BENCHMARK(BM_StageValidateAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
