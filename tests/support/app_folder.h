#pragma once

#include <string>

#include "platform/kw/env.h"

// Points the environment's application folder at the build's for the object's lifetime, so
// that icons, strings and plug-ins are found there.
class AppFolder {
 public:
  AppFolder() : saved_(GetEnvKW().appFolder) { GetEnvKW().appFolder = VANDREL_APP_DIR; }
  ~AppFolder() { GetEnvKW().appFolder = saved_; }
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;

 private:
  std::string saved_;
};
