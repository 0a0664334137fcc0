#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ZPAutomationLink;

// The automation link on D-Bus: the object "/com/tarvisk/Vandrel" with the interface
// "com.tarvisk.Vandrel.ICZephalApp" (app/automation_interface.xml) under the bus name
// "com.tarvisk.Vandrel". A client passes the path of an object of its own that serves
// "com.tarvisk.Vandrel.Client"; the link calls it back there.
//
// Every call is first checked against the caller's user: only the user running the
// application may drive it (org.freedesktop.DBus.Error.AccessDenied otherwise, and nothing
// changes). Calls are served on the main thread through Qt's event loop; while the server
// waits for a client's answer it serves nothing else.
//
// This header is free of Qt: the engine includes it without the Qt headers.
class ZPAutomationBus {
 public:
  static constexpr const char* kServiceName = "com.tarvisk.Vandrel";
  static constexpr const char* kObjectPath = "/com/tarvisk/Vandrel";
  static constexpr const char* kInterface = "com.tarvisk.Vandrel.ICZephalApp";
  static constexpr const char* kClientInterface = "com.tarvisk.Vandrel.Client";
  // How long the server waits for a client's callback.
  static constexpr int32_t kDefaultCallTimeoutMs = 5000;

  // `link` must outlive the bus object.
  explicit ZPAutomationBus(ZPAutomationLink& link);
  ~ZPAutomationBus();
  ZPAutomationBus(const ZPAutomationBus&) = delete;
  ZPAutomationBus& operator=(const ZPAutomationBus&) = delete;

  // Connects to the bus at `address` (empty: the session bus) and registers the object;
  // clients cannot find it by name until RequestName. 0 with a diagnostic on standard error
  // when there is no bus or the object cannot be registered. Needs a Qt application object.
  int32_t Register(const std::string& address = std::string());
  // Takes the bus name: 1 when this process owns it.
  int32_t RequestName();
  // Gives back the name, unregisters the object and closes a connection of its own.
  void Release();
  bool IsRegistered() const;

  void SetCallTimeout(int32_t milliseconds);
  int32_t GetCallTimeout() const;

  // The interface's introspection data, the text of app/automation_interface.xml.
  static const char* InterfaceXml();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes $XDG_DATA_HOME/dbus-1/services/com.tarvisk.Vandrel.service (XDG_DATA_HOME defaults
// to ~/.local/share), so that the bus can start the application for a client, naming
// `executable`. 1 when written; 0 with a diagnostic otherwise.
int32_t WriteAutomationServiceFileZP(const std::string& executable);
