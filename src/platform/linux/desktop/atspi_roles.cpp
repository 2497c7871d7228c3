/*
 * Translates an AT-SPI role into one of the worker's control-type numbers. Four roles with no
 * control of their own get none, a role in the table gets its row's type, and every other role
 * gets the custom type. Several roles share one type: push and toggle buttons both become buttons,
 * and frames, dialogs and alerts all become windows.
 */
#include "platform/linux/desktop/atspi_roles.h"

#include <array>

namespace mvd::platform::linux_desktop {

namespace {

// One row of the translation: an AT-SPI role and the control type it becomes.
struct RoleType {
  AtspiRole role;
  std::int32_t type;
};

// The control-type numbers the table hands out; kCustom is the answer for any role the table
// lacks.
constexpr std::int32_t kButton = 50000, kCalendar = 50001, kCheckBox = 50002, kComboBox = 50003, kEdit = 50004,
                       kHyperlink = 50005, kImage = 50006, kListItem = 50007, kList = 50008, kMenu = 50009,
                       kMenuBar = 50010, kMenuItem = 50011, kProgressBar = 50012, kRadioButton = 50013,
                       kScrollBar = 50014, kSlider = 50015, kSpinner = 50016, kStatusBar = 50017, kTab = 50018,
                       kTabItem = 50019, kText = 50020, kToolBar = 50021, kToolTip = 50022, kTree = 50023,
                       kTreeItem = 50024, kCustom = 50025, kGroup = 50026, kDataGrid = 50028, kDataItem = 50029,
                       kDocument = 50030, kWindow = 50032, kPane = 50033, kHeader = 50034, kHeaderItem = 50035,
                       kTable = 50036, kTitleBar = 50037, kSeparator = 50038;

// Searched in order by control_type_of_role, so if a role were listed twice its first row would
// decide.
constexpr auto kRoles = std::to_array<RoleType>({
    {ATSPI_ROLE_PUSH_BUTTON, kButton},
    {ATSPI_ROLE_TOGGLE_BUTTON, kButton},
    {ATSPI_ROLE_CALENDAR, kCalendar},
    {ATSPI_ROLE_DATE_EDITOR, kCalendar},
    {ATSPI_ROLE_CHECK_BOX, kCheckBox},
    {ATSPI_ROLE_COMBO_BOX, kComboBox},
    {ATSPI_ROLE_ENTRY, kEdit},
    {ATSPI_ROLE_PASSWORD_TEXT, kEdit},
    {ATSPI_ROLE_TEXT, kEdit},
    {ATSPI_ROLE_EDITBAR, kEdit},
    {ATSPI_ROLE_LINK, kHyperlink},
    {ATSPI_ROLE_IMAGE, kImage},
    {ATSPI_ROLE_ICON, kImage},
    {ATSPI_ROLE_LIST_ITEM, kListItem},
    {ATSPI_ROLE_LIST, kList},
    {ATSPI_ROLE_LIST_BOX, kList},
    {ATSPI_ROLE_MENU, kMenu},
    {ATSPI_ROLE_POPUP_MENU, kMenu},
    {ATSPI_ROLE_MENU_BAR, kMenuBar},
    {ATSPI_ROLE_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_CHECK_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_RADIO_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, kMenuItem},
    {ATSPI_ROLE_PROGRESS_BAR, kProgressBar},
    {ATSPI_ROLE_LEVEL_BAR, kProgressBar},
    {ATSPI_ROLE_RADIO_BUTTON, kRadioButton},
    {ATSPI_ROLE_SCROLL_BAR, kScrollBar},
    {ATSPI_ROLE_SLIDER, kSlider},
    {ATSPI_ROLE_SPIN_BUTTON, kSpinner},
    {ATSPI_ROLE_STATUS_BAR, kStatusBar},
    {ATSPI_ROLE_PAGE_TAB_LIST, kTab},
    {ATSPI_ROLE_PAGE_TAB, kTabItem},
    {ATSPI_ROLE_LABEL, kText},
    {ATSPI_ROLE_STATIC, kText},
    {ATSPI_ROLE_CAPTION, kText},
    {ATSPI_ROLE_HEADING, kText},
    {ATSPI_ROLE_PARAGRAPH, kText},
    {ATSPI_ROLE_TOOL_BAR, kToolBar},
    {ATSPI_ROLE_TOOL_TIP, kToolTip},
    {ATSPI_ROLE_TREE, kTree},
    {ATSPI_ROLE_TREE_TABLE, kTree},
    {ATSPI_ROLE_TREE_ITEM, kTreeItem},
    {ATSPI_ROLE_TABLE, kDataGrid},
    {ATSPI_ROLE_TABLE_CELL, kDataItem},
    {ATSPI_ROLE_TABLE_ROW, kDataItem},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, kHeaderItem},
    {ATSPI_ROLE_TABLE_ROW_HEADER, kHeaderItem},
    {ATSPI_ROLE_COLUMN_HEADER, kHeaderItem},
    {ATSPI_ROLE_ROW_HEADER, kHeaderItem},
    {ATSPI_ROLE_HEADER, kHeader},
    {ATSPI_ROLE_DOCUMENT_FRAME, kDocument},
    {ATSPI_ROLE_DOCUMENT_TEXT, kDocument},
    {ATSPI_ROLE_DOCUMENT_WEB, kDocument},
    {ATSPI_ROLE_FRAME, kWindow},
    {ATSPI_ROLE_WINDOW, kWindow},
    {ATSPI_ROLE_DIALOG, kWindow},
    {ATSPI_ROLE_ALERT, kWindow},
    {ATSPI_ROLE_FILE_CHOOSER, kWindow},
    {ATSPI_ROLE_COLOR_CHOOSER, kWindow},
    {ATSPI_ROLE_PANEL, kPane},
    {ATSPI_ROLE_SCROLL_PANE, kPane},
    {ATSPI_ROLE_VIEWPORT, kPane},
    {ATSPI_ROLE_SPLIT_PANE, kPane},
    {ATSPI_ROLE_LAYERED_PANE, kPane},
    {ATSPI_ROLE_ROOT_PANE, kPane},
    {ATSPI_ROLE_GLASS_PANE, kPane},
    {ATSPI_ROLE_OPTION_PANE, kPane},
    {ATSPI_ROLE_INTERNAL_FRAME, kPane},
    {ATSPI_ROLE_DESKTOP_FRAME, kPane},
    {ATSPI_ROLE_APPLICATION, kPane},
    {ATSPI_ROLE_GROUPING, kGroup},
    {ATSPI_ROLE_SECTION, kGroup},
    {ATSPI_ROLE_FORM, kGroup},
    {ATSPI_ROLE_BLOCK_QUOTE, kGroup},
    {ATSPI_ROLE_TITLE_BAR, kTitleBar},
    {ATSPI_ROLE_SEPARATOR, kSeparator},
});

}  // namespace

std::optional<std::int32_t> control_type_of_role(AtspiRole role) {
  // These roles are answered with nothing before the table is searched, so a table row for one of
  // them would never be reached.
  switch (role) {
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_REDUNDANT_OBJECT:
    case ATSPI_ROLE_INVALID:
    case ATSPI_ROLE_UNKNOWN:
      return std::nullopt;
    default:
      break;
  }
  // A linear scan: ATSPI_ROLE_TREE_TABLE finds its row and becomes kTree, the same type as
  // ATSPI_ROLE_TREE.
  for (const auto& r : kRoles)
    if (r.role == role) return r.type;
  // Any role neither excluded above nor in the table, such as ATSPI_ROLE_CANVAS, is treated as
  // custom rather than left out of the control view.
  return kCustom;
}

}  // namespace mvd::platform::linux_desktop
