#include "render/file_browser_desc.h"

ZPFileBrowserDesc::~ZPFileBrowserDesc() = default;

ZPDefFileBrowserDesc::ZPDefFileBrowserDesc() { SetFlags(kDescFallback); }

ZPDefFileBrowserDesc::~ZPDefFileBrowserDesc() = default;
