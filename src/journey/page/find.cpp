// Page primitives: commands on the page's session, scripts in the page, and finding the
// one element a selector designates.

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/words.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

using base::Json;

namespace {
constexpr std::string_view kDesktopSelectorOnPage =
    "{} is a desktop selector; browser journeys select by {{ role, name }}, {{ text }} or CSS";
}

SurfaceOperations::Op<Json> Page::call(std::string method, Json params) {
  auto reply = co_await connection_->call(std::move(method), std::move(params), session_id_);
  if (!reply) co_return browser_step_error(reply.error());
  co_return std::move(*reply);
}

SurfaceOperations::Op<Json> Page::evaluate(std::string expression) {
  auto result = co_await call("Runtime.evaluate", object_of("expression", std::move(expression), "returnByValue", true,
                                                           "awaitPromise", true));
  if (!result) co_return std::move(result).error();
  co_return script_value(result.value());
}

SurfaceOperations::Op<Json> Page::call_function(std::string object_id, std::string_view declaration,
                                          std::vector<Json> arguments) {
  Json args = Json::array();
  for (auto& argument : arguments) args.push_back(object_of("value", std::move(argument)));
  auto result = co_await call("Runtime.callFunctionOn",
                              object_of("objectId", std::move(object_id), "functionDeclaration", declaration,
                                        "arguments", std::move(args), "returnByValue", true, "awaitPromise", true));
  if (!result) co_return std::move(result).error();
  co_return script_value(result.value());
}

SurfaceOperations::Op<std::string> Page::url() {
  auto href = co_await evaluate("location.href");
  if (!href) co_return std::move(href).error();
  co_return href.value().is_string() ? href.value().get<std::string>() : std::string();
}

SurfaceOperations::Op<bool> Page::is_visible(const std::string& object_id) {
  auto visible = co_await call_function(object_id, kVisibleFunction, std::vector<Json>());
  if (!visible) co_return std::move(visible).error();
  co_return visible.value().is_boolean() && visible.value().get<bool>();
}

SurfaceOperations::Op<std::optional<PageElement>> Page::dom_search(std::string_view kind, const std::string& value,
                                                            const Selector& selector) {
  auto result = co_await call("Runtime.evaluate", object_of("expression", find_expression(kind, value), "returnByValue", false));
  if (!result) co_return std::move(result).error();
  if (result.value().contains("exceptionDetails"))
    co_return StepError::error(
        fmt::format("invalid selector {}: {}", selector.display(), exception_text(result.value()["exceptionDetails"])));
  const auto object_id = json_at(result.value(), "/result/objectId");
  if (!object_id.is_string()) co_return std::optional<PageElement>();
  auto id = object_id.get<std::string>();
  auto visible = co_await is_visible(id);
  if (!visible) co_return std::move(visible).error();
  co_return PageElement{std::move(id), visible.value()};
}

SurfaceOperations::Op<std::optional<PageElement>> Page::ax_search(const RoleSelector& selector) {
  StepOutcome<Json> tree = Json(nullptr);
  if (selector.role) {
    auto document = co_await call("DOM.getDocument", object_of("depth", 0));
    if (!document) co_return std::move(document).error();
    tree = co_await call("Accessibility.queryAXTree", object_of("backendNodeId", json_at(document.value(), "/root/backendNodeId"),
                                                                "role", *selector.role));
  } else {
    tree = co_await call("Accessibility.getFullAXTree", Json::object());
  }
  if (!tree) co_return std::move(tree).error();

  struct Candidate {
    Json backend_id;
    std::string name;
  };
  std::vector<Candidate> candidates;
  if (auto nodes = json_at(tree.value(), "/nodes"); nodes.is_array()) {
    for (const auto& node : nodes) {
      if (!node.is_object()) continue;
      if (node.contains("ignored") && node["ignored"].is_boolean() && node["ignored"].get<bool>()) continue;
      if (!node.contains("backendDOMNodeId")) continue;
      const auto name = json_at(node, "/name/value");
      candidates.push_back({node["backendDOMNodeId"], name.is_string() ? base::collapse_whitespace(name.get<std::string>()) : ""});
    }
  }
  if (selector.name) {
    const std::string wanted = base::collapse_whitespace(*selector.name);
    std::vector<Candidate> exact;
    for (const auto& c : candidates)
      if (c.name == wanted) exact.push_back(c);
    if (exact.empty()) {
      const std::string lower_wanted = base::to_lower(wanted);
      for (const auto& c : candidates)
        if (base::to_lower(c.name).find(lower_wanted) != std::string::npos) exact.push_back(c);
    }
    candidates = std::move(exact);
  }
  if (candidates.size() > kMaxAxCandidates) candidates.resize(kMaxAxCandidates);

  std::optional<PageElement> fallback;
  for (const auto& candidate : candidates) {
    auto resolved = co_await call("DOM.resolveNode", object_of("backendNodeId", candidate.backend_id));
    if (!resolved) continue;
    const auto object_id = json_at(resolved.value(), "/object/objectId");
    if (!object_id.is_string()) continue;
    auto id = object_id.get<std::string>();
    auto visible = co_await is_visible(id);
    if (!visible) co_return std::move(visible).error();
    if (visible.value()) co_return PageElement{std::move(id), true};
    if (!fallback) fallback = PageElement{std::move(id), false};
  }
  co_return fallback;
}

SurfaceOperations::Op<std::optional<PageElement>> Page::find_element(const Selector& selector) {
  if (selector.is_desktop()) co_return StepError::error(fmt::format("{} is a desktop selector", selector.display()));
  if (const auto* role = std::get_if<RoleSelector>(&selector.form)) co_return co_await ax_search(*role);
  std::string_view kind;
  std::string value;
  if (const auto* text = std::get_if<TextSelector>(&selector.form)) {
    kind = "text";
    value = text->text;
  } else if (const auto* css = std::get_if<CssSelector>(&selector.form)) {
    kind = "css";
    value = css->css;
  } else if (const auto* xpath = std::get_if<XpathSelector>(&selector.form)) {
    kind = "xpath";
    value = xpath->xpath;
  } else {
    kind = "pierce";
    value = std::get<PierceSelector>(selector.form).pierce;
  }
  co_return co_await dom_search(kind, value, selector);
}

SurfaceOperations::Op<std::optional<ElementHandle>> Page::find(const Selector& selector) {
  if (selector.is_desktop()) co_return StepError::error(fmt::format(kDesktopSelectorOnPage, selector.display()));
  auto found = co_await find_element(selector);
  if (!found) co_return std::move(found).error();
  if (!found.value()) co_return std::optional<ElementHandle>();
  co_return std::optional<ElementHandle>(page_handle(*found.value()));
}

SurfaceOperations::Op<std::optional<ElementHandle>> Page::wait_for(const Selector& selector, WaitState state,
                                                              base::MonoTime deadline) {
  if (selector.is_desktop()) co_return StepError::error(fmt::format(kDesktopSelectorOnPage, selector.display()));
  const std::string_view name = state == WaitState::visible ? "visible" : state == WaitState::attached ? "attached" : "hidden";
  co_return co_await poll_for_state(*this, *run_, selector, state, deadline, kFindInterval, name);
}

SurfaceOperations::Op<std::pair<double, double>> Page::element_center(const PageElement& element) {
  (void)co_await call("DOM.scrollIntoViewIfNeeded", object_of("objectId", element.object_id));
  auto quads = co_await call("DOM.getContentQuads", object_of("objectId", element.object_id));
  if (!quads) co_return StepError::fail("the element is not visible");
  auto center = quad_center(quads.value());
  if (!center) co_return StepError::fail("the element is not visible");
  co_return *center;
}

}  // namespace mvd::journey
