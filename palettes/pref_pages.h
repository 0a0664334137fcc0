#pragma once

#include <functional>
#include <memory>
#include <vector>

class ZPPrefPalette;

// Makes one page of the preferences dialog; null when the page has nothing to edit in this
// process (its manager was not made).
using ZPPrefPageFactory = std::function<std::unique_ptr<ZPPrefPalette>()>;

// The built-in pages, in the order the preference manager registers them and the dialog lists
// them.
std::vector<ZPPrefPageFactory> BuiltInPrefPagesZP();
