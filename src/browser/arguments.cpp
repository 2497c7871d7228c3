#include "browser/chromium.h"

namespace mvd::browser {

namespace {
constexpr const char* kFixedFlags[] = {
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-background-timer-throttling",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
    "--disable-breakpad",
    "--disable-crash-reporter",
    "--disable-client-side-phishing-detection",
    "--disable-component-update",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-sync",
    // AimEnabled: otherwise every browser context, a page's too, asks the default search
    // engine whether its AI mode may be offered, though no page asked for it.
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication,"
    "InterestFeedContentSuggestions,AimEnabled",
    "--disable-domain-reliability",
    "--disable-popup-blocking",
    "--metrics-recording-only",
    "--password-store=basic",
    "--use-mock-keychain",
    "--mute-audio",
    "--hide-scrollbars",
    "--force-color-profile=srgb",
};
}  // namespace

std::vector<std::string> chromium_args(const ChromiumOptions& options, const std::string& profile_dir) {
  // DevTools over the inherited pipe, never a port another local account could reach.
  std::vector<std::string> args = {"--remote-debugging-pipe", "--user-data-dir=" + profile_dir};
  args.insert(args.end(), std::begin(kFixedFlags), std::end(kFixedFlags));
  if (!options.headed) args.push_back("--headless");
  // Under the service account the sandbox cannot be set up, and the account change
  // takes its place.
  if (options.no_sandbox || options.as_local_service) args.push_back("--no-sandbox");
  args.insert(args.end(), options.chromium_args.begin(), options.chromium_args.end());
  args.push_back("about:blank");
  return args;
}

std::string version_from_product(const cdp::browser::GetVersion::Reply& reply) {
  const auto& text = reply.product;
  auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace mvd::browser
