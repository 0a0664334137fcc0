#pragma once

#include <memory>

class ZPHostApp;
class ZPHostServices;

// The services the application object offers the floors below it (core/services.h), answered
// from `app`'s managers and state.
std::unique_ptr<ZPHostServices> MakeHostServicesZP(ZPHostApp& app);
