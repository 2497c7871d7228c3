#pragma once
// The normal form of an application name, by which the apps a desktop journey names are
// compared with the apps a runner allows.

#include <string>
#include <string_view>

namespace mvd::desktop {

// Lower-cased (full Unicode mapping); letters and digits kept; every run of other
// characters one "-", none at the start or the end. "Excel 2016 (x64)" gives
// "excel-2016-x64", "Notepad++" gives "notepad".
std::string app_slug(std::string_view name);

}  // namespace mvd::desktop
