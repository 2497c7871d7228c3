#include "journey/model/secret_forms.h"

#include <algorithm>

namespace mvd::journey {

namespace {

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Every byte outside `keep` (and the letters and digits) as %XX; a blank as `space` when
// one is given.
std::string percent_encoded(std::string_view value, std::string_view keep, const char* space, const char* digits) {
  std::string out;
  for (unsigned char c : value) {
    if (is_alnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && space) {
      out += space;
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

// Each run of white space as one blank, as page text shows it; also without blanks at
// either end.
std::vector<std::string> collapsed(std::string_view value) {
  std::string out;
  bool in_run = false;
  bool had_run = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (is_blank(c)) {
      if (in_run || c != ' ') had_run = true;
      if (!in_run) out.push_back(' ');
      in_run = true;
    } else {
      out.push_back(static_cast<char>(c));
      in_run = false;
    }
  }
  if (!had_run && (out.empty() || (out.front() != ' ' && out.back() != ' '))) return {};
  std::vector<std::string> forms = {out};
  const auto first = out.find_first_not_of(' ');
  if (first != std::string::npos) forms.push_back(out.substr(first, out.find_last_not_of(' ') - first + 1));
  return forms;
}

}  // namespace

std::vector<std::string> secret_forms(std::string_view value) {
  constexpr const char* kUpper = "0123456789ABCDEF";
  constexpr const char* kLower = "0123456789abcdef";
  std::vector<std::string> forms = {std::string(value)};
  auto add = [&](std::string form) {
    if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  };
  add(percent_encoded(value, "*-._", "+", kUpper));          // a submitted form
  add(percent_encoded(value, "-_.!~*'()", nullptr, kUpper));  // a script's encodeURIComponent
  add(percent_encoded(value, "-_.~", nullptr, kUpper));       // a URL's own escaping
  add(percent_encoded(value, "-_.~", nullptr, kLower));
  for (auto& form : collapsed(value)) add(std::move(form));
  return forms;
}

}  // namespace mvd::journey
