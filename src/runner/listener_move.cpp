#include "runner/listener_move.h"

#include "base/ascii.h"
#include "base/sha256.h"
#include "base/url.h"
#include "listener/api_client.h"
#include "platform/private_file.h"
#include "runner/result_spool.h"
#include "runner/state.h"

namespace mvd::runner {

namespace {

// Room for the prefix, a copy number and the extension within a file name's 255 bytes.
constexpr std::size_t kLongestListenerPart = 160;
constexpr std::size_t kHashDigits = 12;

std::string short_hash(std::string_view text) { return base::sha256_hex(text).substr(0, kHashDigits); }

// The URL is outside input: only characters that cannot separate folders or form a
// relative step on their own are kept.
std::string file_name_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool kept = base::is_ascii_letter(static_cast<unsigned char>(c)) ||
                      base::is_ascii_digit(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    out.push_back(kept ? c : '_');
  }
  return out;
}

std::string listener_part(std::string_view server_url) {
  const auto url = base::parse_url(listener::api_base(server_url));
  if (!url || !url->host || url->opaque_path) return "listener_" + short_hash(server_url);
  std::string text = url->scheme + "_" + *url->host;
  if (url->port) text += "_" + std::to_string(*url->port);
  for (const auto& segment : url->path) {
    if (!segment.empty()) text += "_" + segment;
  }
  auto part = file_name_text(text);
  if (part.size() > kLongestListenerPart) {
    part = part.substr(0, kLongestListenerPart - kHashDigits - 1) + "_" + short_hash(part);
  }
  return part;
}

}  // namespace

std::string set_aside_file_name(std::string_view server_url, unsigned copy) {
  auto name = "results-" + listener_part(server_url);
  // "+" is not among the characters of the listener part, so a copy number never reads
  // as part of another listener's name.
  if (copy > 1) name += "+" + std::to_string(copy);
  return name + ".json";
}

namespace {

base::Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& state_dir,
                                                      std::string_view server_url) {
  const auto spool = state_dir / kResultSpoolFileName;
  for (unsigned copy = 1; copy <= kMostSetAsideCopies; ++copy) {
    auto target = state_dir / set_aside_file_name(server_url, copy);
    auto moved = platform::rename_if_free(spool, target);
    if (!moved) return base::fail(spool.string() + ": " + moved.error().message);
    if (*moved) return target;
  }
  return base::fail(spool.string() + ": " + std::to_string(kMostSetAsideCopies) +
                    " files of results set aside for that listener are there already");
}

}  // namespace

base::Result<std::optional<SetAsideResults>> leave_listener(const std::filesystem::path& state_dir,
                                                            std::string_view server_url) {
  // Only the applied configuration's absence counts: a file that stayed would be resumed
  // for the new listener at the next start. It goes first, so that what is set aside is
  // always what the last step did, to be told.
  MVD_TRY(save_applied(state_dir, nullptr));
  // Read first, to tell what goes aside; renamed, not written again, so that the file
  // keeps its bytes and a repeat after a crash finds it either here or aside, never both.
  const auto spooled = load_spool(state_dir);
  if (spooled && (!*spooled || ((*spooled)->results.empty() && (*spooled)->dropped == 0))) {
    return std::optional<SetAsideResults>{};
  }
  SetAsideResults moved;
  if (spooled) {
    moved.results = (*spooled)->results.size();
    moved.dropped = (*spooled)->dropped;
  } else {
    moved.unreadable = spooled.error().message;
  }
  MVD_TRY_LET(file, move_to_free_name(state_dir, server_url));
  moved.file = std::move(file);
  return std::optional<SetAsideResults>(std::move(moved));
}

}  // namespace mvd::runner
