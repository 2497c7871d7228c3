#include "platform/logon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace mvd::platform {

namespace {

// The PAM service whose rules an interactive logon at the console follows.
constexpr const char* kLogonService = "login";

struct Answers {
  std::string account;
  std::string password;
};

// Answers PAM's questions: the password where the answer is hidden, the account name
// where it is shown; messages need no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  const auto* answers = static_cast<const Answers*>(data);
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* text = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF: text = answers->password.c_str(); break;
      case PAM_PROMPT_ECHO_ON: text = answers->account.c_str(); break;
      default: break;
    }
    if (text != nullptr) {
      replies[i].resp = ::strdup(text);
      if (replies[i].resp == nullptr) {
        for (int j = 0; j < i; ++j) std::free(replies[j].resp);
        std::free(replies);
        return PAM_BUF_ERR;
      }
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

class PamLogonCheck final : public LogonCheck {
 public:
  base::Result<void> check(std::string_view account, std::string_view, std::string_view password) const override {
    Answers answers{std::string(account), std::string(password)};
    const pam_conv conversation{converse, &answers};
    pam_handle_t* handle = nullptr;
    int rc = ::pam_start(kLogonService, answers.account.c_str(), &conversation, &handle);
    if (rc != PAM_SUCCESS) return base::fail(::pam_strerror(handle, rc));
    rc = ::pam_authenticate(handle, PAM_SILENT);
    // The account must also be allowed to log on now (not locked, not expired).
    if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(handle, PAM_SILENT);
    std::string reason = rc == PAM_SUCCESS ? "" : ::pam_strerror(handle, rc);
    ::pam_end(handle, rc);
    // The answers held the password; PAM has its own copies and clears them itself.
    std::fill(answers.password.begin(), answers.password.end(), '\0');
    if (!reason.empty()) return base::fail(reason);
    return base::ok();
  }
};

}  // namespace

std::unique_ptr<LogonCheck> machine_logon_check() { return std::make_unique<PamLogonCheck>(); }

}  // namespace mvd::platform
