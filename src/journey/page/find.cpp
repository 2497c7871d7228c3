// Page primitives: commands on the page's session, scripts in the page, and finding the
// one element a selector designates.

#include <fmt/format.h>

#include "base/async/deadline.h"
#include "base/unicode.h"
#include "base/words.h"
#include "browser/cdp/protocol/accessibility.h"
#include "browser/cdp/protocol/dom.h"
#include "browser/cdp/protocol/runtime.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

using base::Json;
namespace cdp = browser::cdp;

namespace {
constexpr std::string_view kDesktopSelectorOnPage =
    "{} is a desktop selector; browser journeys select by {{ role, name }}, {{ text }} or CSS";
}

StepError Page::command_error(const base::Error& error) {
  // A command that the crash of the page's target cut off ends the run as the crash event
  // does, whichever the run hears of first, so that the run ends with the crash and not
  // with the command's error. Until the page is handed over its opener reports the error.
  if (!closed_ && connection_->session_end(session_id_) == browser::SessionEnd::crashed) {
    state_->note_crashed(*run_);
    return StepError::aborted();
  }
  return browser_step_error(error);
}

SurfaceOperations::Op<Json> Page::evaluate(std::string expression) {
  cdp::runtime::Evaluate evaluating{
      .expression = std::move(expression), .return_by_value = true, .await_promise = true};
  MVD_CO_TRY_LET(result, co_await call(std::move(evaluating)));
  co_return script_value(std::move(result));
}

SurfaceOperations::Op<Json> Page::call_function(std::string object_id, std::string_view declaration,
                                          std::vector<Json> arguments) {
  MVD_CO_TRY_LET(result, co_await call(function_call_params(std::move(object_id), declaration, std::move(arguments))));
  co_return script_value(std::move(result));
}

SurfaceOperations::Op<std::string> Page::url() {
  MVD_CO_TRY_LET(href, co_await evaluate("location.href"));
  co_return href.is_string() ? href.get<std::string>() : std::string();
}

SurfaceOperations::Op<bool> Page::is_visible(const std::string& object_id) {
  MVD_CO_TRY_LET(visible, co_await call_function(object_id, kVisibleFunction, std::vector<Json>()));
  co_return visible.is_boolean() && visible.get<bool>();
}

SurfaceOperations::Op<std::optional<PageElement>> Page::dom_search(std::string_view kind, const std::string& value,
                                                            const Selector& selector) {
  // The element is wanted as a remote object, and the page's default context is used.
  cdp::runtime::Evaluate finding{
      .expression = find_expression(kind, value), .return_by_value = false, .await_promise = std::nullopt};
  auto result = co_await call(std::move(finding));
  if (!result) co_return std::move(result).error();
  if (const auto& details = result.value().exception_details)
    co_return StepError::error(fmt::format("invalid selector {}: {}", selector.display(), exception_text(*details)));
  auto& object_id = result.value().result.object_id;
  if (!object_id) co_return std::optional<PageElement>();
  auto id = std::move(*object_id);
  MVD_CO_TRY_LET(visible, co_await is_visible(id));
  co_return PageElement{std::move(id), visible};
}

// The browser holds the commands a page is sent while its main frame navigates and hands
// them to the next document, so the query waits until no navigation is asked for or under
// way. One that meets a navigation all the same names a node the next document does not
// have: its error only says that the look is to be made again.
SurfaceOperations::Op<cdp::accessibility::Tree> Page::query_role(const std::string& role) {
  for (;;) {
    auto navigation_over = state_->navigation_over();
    co_await std::move(navigation_over);
    const auto document = state_->document();
    MVD_CO_TRY_LET(root, co_await call(cdp::dom::GetDocument{.depth = 0}));
    if (state_->navigating()) continue;
    cdp::accessibility::QueryAXTree query{.node_id = std::move(root.root.node_id), .role = role};
    auto tree = co_await call(std::move(query));
    if (!tree && (state_->navigating() || state_->document() != document)) continue;
    co_return tree;
  }
}

SurfaceOperations::Op<std::optional<PageElement>> Page::ax_search(const RoleSelector& selector) {
  StepOutcome<cdp::accessibility::Tree> tree = cdp::accessibility::Tree{};
  if (selector.role) {
    tree = co_await query_role(*selector.role);
  } else {
    tree = co_await call(cdp::accessibility::GetFullAXTree{});
  }
  if (!tree) co_return std::move(tree).error();

  struct Candidate {
    const Json* backend_id;
    std::string name;
  };
  std::vector<Candidate> candidates;
  for (const auto& node : tree.value().nodes) {
    if (!node.is_object()) continue;
    if (auto ignored = node.find("ignored"); ignored != node.end() && *ignored == Json(true)) continue;
    auto backend_id = node.find("backendDOMNodeId");
    if (backend_id == node.end()) continue;
    std::string name;
    if (auto name_member = node.find("name"); name_member != node.end() && name_member->is_object()) {
      if (auto value = name_member->find("value"); value != name_member->end() && value->is_string())
        name = base::collapse_whitespace(value->get_ref<const std::string&>());
    }
    candidates.push_back({&*backend_id, std::move(name)});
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

  // Every candidate is resolved at once, and one call in the page then tells which is
  // the first visible of them: two round trips however many candidates there are.
  std::vector<cdp::Pending<cdp::dom::ResolveNode::Reply>> resolving;
  resolving.reserve(candidates.size());
  for (const auto& candidate : candidates) resolving.push_back(send(cdp::dom::ResolveNode{.backend_node_id = *candidate.backend_id}));
  std::vector<std::string> object_ids;
  for (auto& pending : resolving) {
    auto resolved = co_await reply(pending);
    if (!resolved) continue;
    auto& object_id = resolved.value().object.object_id;
    if (!object_id) continue;
    object_ids.push_back(std::move(*object_id));
  }
  if (object_ids.empty()) co_return std::optional<PageElement>();
  if (object_ids.size() == 1) {
    auto visible = co_await is_visible(object_ids.front());
    if (!visible) co_return std::move(visible).error();
    co_return PageElement{std::move(object_ids.front()), visible.value()};
  }
  // The other candidates go as objects of the page, not by value.
  cdp::runtime::CallFunctionOn pick{.object_id = object_ids.front(),
                                    .function_declaration = first_visible_function(),
                                    .arguments = {},
                                    .return_by_value = true,
                                    .await_promise = true};
  for (std::size_t i = 1; i < object_ids.size(); ++i)
    pick.arguments.push_back({.value = std::nullopt, .object_id = object_ids[i]});
  auto picked = co_await call(std::move(pick));
  if (!picked) co_return std::move(picked).error();
  auto index = script_value(std::move(picked.value()));
  if (!index) co_return std::move(index).error();
  // Nothing visible: the first candidate stands in, marked as not visible.
  if (!index.value().is_number_integer() || index.value().get<std::int64_t>() < 0 ||
      index.value().get<std::uint64_t>() >= object_ids.size())
    co_return PageElement{std::move(object_ids.front()), false};
  co_return PageElement{std::move(object_ids[index.value().get<std::size_t>()]), true};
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

namespace {
// What a look gives way to: its document being replaced, or the instant it is due.
base::Awaitable<void> replaced_or_due(PageState& state, std::uint64_t document, std::optional<base::MonoTime> due,
                                      base::TimeSource& time) {
  auto replaced = state.document_replaced(document);
  if (!due) {
    co_await std::move(replaced);
    co_return;
  }
  auto raced = base::race_until(std::move(replaced), time.sleep_until(*due));
  (void)co_await std::move(raced);
}
}  // namespace

SurfaceOperations::Op<FindPass> Page::look(const Selector& selector, std::optional<base::MonoTime> due) {
  for (;;) {
    const auto document = state_->document();
    // A look gives way to the end of its run, as the waits between looks do.
    auto finding = unless_run_ends(*run_, find_element(selector));
    auto raced = base::race_until(std::move(finding), replaced_or_due(*state_, document, due, run_->time()));
    auto found = co_await std::move(raced);
    if (found) {
      if (!*found) co_return std::move(*found).error();
      if (!found->value()) co_return FindPass{};
      co_return FindPass{page_handle(*found->value()), false};
    }
    // Its document went away while the look was pending: look again in the new one.
    if (state_->document() != document) continue;
    co_return FindPass{std::nullopt, true};
  }
}

SurfaceOperations::Op<std::optional<ElementHandle>> Page::find(const Selector& selector) {
  if (selector.is_desktop()) co_return StepError::error(fmt::format(kDesktopSelectorOnPage, selector.display()));
  MVD_CO_TRY_LET(pass, co_await look(selector, std::nullopt));
  co_return std::move(pass.element);
}

SurfaceOperations::Op<FindPass> Page::find_within(const Selector& selector, base::MonoTime due) {
  if (selector.is_desktop()) co_return StepError::error(fmt::format(kDesktopSelectorOnPage, selector.display()));
  co_return co_await look(selector, due);
}

SurfaceOperations::Op<std::optional<ElementHandle>> Page::wait_for(const Selector& selector, WaitState state,
                                                              base::MonoTime deadline) {
  if (selector.is_desktop()) co_return StepError::error(fmt::format(kDesktopSelectorOnPage, selector.display()));
  const std::string_view name = state == WaitState::visible ? "visible" : state == WaitState::attached ? "attached" : "hidden";
  co_return co_await poll_for_state(*this, *run_, selector, state, deadline, kFindInterval, name);
}

SurfaceOperations::Op<std::pair<double, double>> Page::element_center(const PageElement& element) {
  cdp::dom::ScrollIntoViewIfNeeded scrolling{.object_id = element.object_id};
  (void)co_await call(std::move(scrolling));
  cdp::dom::GetContentQuads measuring{.object_id = element.object_id};
  auto quads = co_await call(std::move(measuring));
  if (!quads) co_return StepError::fail("the element is not visible");
  auto center = quad_center(quads.value().quads);
  if (!center) co_return StepError::fail("the element is not visible");
  co_return *center;
}

}  // namespace mvd::journey
