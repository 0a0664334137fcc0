/*
 * Serves the automation link as an object on D-Bus. A method call arrives in handleMessage, which
 * looks its name up in a table, admits the caller by user id, compares the signature and runs
 * Dispatch behind an error boundary. Dispatch turns the arguments into calls on the link and
 * collects the reply values. For an opened or new document it also wraps the caller's own object
 * in a client, through which the link calls back over the same connection. Register must succeed
 * before RequestName can, and Release undoes both. A separate function writes the service file
 * that lets the bus start the program.
 */
#include "app/automation_dbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/automation_link.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/boundary.h"
#include "platform/kw/env.h"

namespace {

// The text of app/automation_interface.xml; a test holds the two equal.
const char kInterfaceXml[] = R"xml(<interface name="com.tarvisk.Vandrel.ICZephalApp">
  <method name="GetServerCode">
    <arg name="code" type="i" direction="out"/>
  </method>
  <method name="Connect"/>
  <method name="Disconnect"/>
  <method name="OpenDocument">
    <arg name="path" type="s" direction="in"/>
    <arg name="client" type="o" direction="in"/>
    <arg name="result" type="i" direction="out"/>
    <arg name="code" type="i" direction="out"/>
  </method>
  <method name="NewDocument">
    <arg name="client" type="o" direction="in"/>
    <arg name="result" type="i" direction="out"/>
    <arg name="code" type="i" direction="out"/>
  </method>
  <method name="GetWidth">
    <arg name="width" type="i" direction="out"/>
  </method>
  <method name="GetHeight">
    <arg name="height" type="i" direction="out"/>
  </method>
  <method name="GetBitDepth">
    <arg name="bits" type="i" direction="out"/>
  </method>
  <method name="GetFrameCount">
    <arg name="count" type="i" direction="out"/>
  </method>
  <method name="GetFrameRate">
    <arg name="rate" type="d" direction="out"/>
  </method>
  <method name="GetSharedBufferName">
    <arg name="name" type="s" direction="out"/>
  </method>
  <method name="GetTime">
    <arg name="seconds" type="d" direction="out"/>
  </method>
  <method name="SetTime">
    <arg name="seconds" type="d" direction="in"/>
    <arg name="interactive" type="b" direction="in"/>
  </method>
  <method name="ClearMesh"/>
  <method name="AddMeshTriangle">
    <arg name="x0" type="d" direction="in"/>
    <arg name="y0" type="d" direction="in"/>
    <arg name="x1" type="d" direction="in"/>
    <arg name="y1" type="d" direction="in"/>
    <arg name="x2" type="d" direction="in"/>
    <arg name="y2" type="d" direction="in"/>
  </method>
  <method name="SetMesh">
    <arg name="count" type="i" direction="in"/>
    <arg name="shmName" type="s" direction="in"/>
  </method>
  <method name="MeshComplete"/>
  <method name="MouseDown">
    <arg name="x" type="d" direction="in"/>
    <arg name="y" type="d" direction="in"/>
    <arg name="result" type="i" direction="out"/>
  </method>
  <method name="MouseMove">
    <arg name="x" type="d" direction="in"/>
    <arg name="y" type="d" direction="in"/>
    <arg name="result" type="i" direction="out"/>
  </method>
  <method name="MouseUp">
    <arg name="x" type="d" direction="in"/>
    <arg name="y" type="d" direction="in"/>
    <arg name="result" type="i" direction="out"/>
  </method>
  <method name="GetRenderOperator">
    <arg name="id" type="i" direction="out"/>
  </method>
  <method name="SetRenderOperator">
    <arg name="id" type="i" direction="in"/>
  </method>
  <method name="PickRenderOperator">
    <arg name="id" type="i" direction="out"/>
  </method>
  <method name="DamageOperator">
    <arg name="id" type="i" direction="in"/>
  </method>
</interface>
)xml";

// Numbers the connections opened by address. Qt keeps connections in a process-wide table by name,
// so two bus objects must not use the same one.
std::atomic<int32_t> gConnectionCount{0};

QString Q(const char* text) { return QString::fromUtf8(text); }

// One client object as the link calls it: method calls on the client's connection, waited
// for up to the time limit.
class BusClient : public ZPAutomationClient {
 public:
  // QDBusConnection is a shared handle: this copy talks over the bus object's connection and also
  // keeps it open for as long as the client lives.
  BusClient(QDBusConnection connection, QString service, QString path, int32_t timeoutMs)
      : connection_(std::move(connection)), service_(std::move(service)), path_(std::move(path)),
        timeoutMs_(timeoutMs) {}

  ZPAutomationStatus DocumentClosed() override { return Call("DocumentClosed", {}); }
  ZPAutomationStatus FrameReady(int32_t complete) override {
    return Call("FrameReady", {QVariant::fromValue(static_cast<int>(complete))});
  }
  ZPAutomationStatus WorkspaceSaved(const std::string& nativePath) override {
    return Call("WorkspaceSaved", {QString::fromStdString(nativePath)});
  }
  ZPAutomationStatus BeforeTimeChange() override { return Call("BeforeTimeChange", {}); }
  ZPAutomationStatus DocumentOpened(int32_t renderOperatorId) override {
    return Call("DocumentOpened", {QVariant::fromValue(static_cast<int>(renderOperatorId))});
  }

 private:
  // Only a regular reply counts as success. An error reply, a lost connection or an elapsed time
  // limit becomes a failure that carries the D-Bus error name and text, so the link sees all of
  // them alike.
  ZPAutomationStatus Call(const char* method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_,
                                                       Q(ZPAutomationBus::kClientInterface), Q(method));
    call.setArguments(arguments);
    // QDBus::Block waits without running the event loop, so no other automation call is dispatched
    // in the middle of this one.
    const QDBusMessage reply = connection_.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() == QDBusMessage::ReplyMessage)
      return ZPAutomationStatus::Done();
    return ZPAutomationStatus::Fail(reply.errorName().toStdString(),
                                    reply.errorMessage().toStdString());
  }

  QDBusConnection connection_;
  QString service_;
  QString path_;
  int32_t timeoutMs_;
};

}  // namespace

// A virtual object receives raw messages and answers them by hand, so no slots or generated
// adaptors are involved. The flags record how far Register and RequestName came, which is what
// Release goes by.
struct ZPAutomationBus::Impl : public QDBusVirtualObject {
  explicit Impl(ZPAutomationLink& l) : link(l) {}

  // Qt places this fragment in the node document it sends, so the text holds the bare interface
  // element.
  QString introspect(const QString& /*path*/) const override { return Q(kInterfaceXml); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // The client object at `path` of the caller, or null for "/" and for an object that does
  // not serve the client interface.
  std::unique_ptr<ZPAutomationClient> ResolveClient(const QDBusMessage& message,
                                                    const QDBusObjectPath& path);
  ZPAutomationStatus Admit(const QDBusMessage& message);
  // Runs the method; fills `out` with the reply's arguments.
  bool Dispatch(const QDBusMessage& message, QList<QVariant>& out, ZPAutomationStatus& status);

  ZPAutomationLink& link;
  // QDBusConnection has no default constructor, so a placeholder stands here until Register
  // assigns a real connection.
  QDBusConnection connection{QString()};
  // Kept because disconnectFromBus takes the name and not the connection.
  QString connectionName;
  // True only for a connection opened by address. The session bus connection is shared by the
  // whole process, so it must not be closed from here.
  bool ownConnection = false;
  bool registered = false;
  bool named = false;
  int32_t timeoutMs = kDefaultCallTimeoutMs;
};

namespace {

// The expected signature of each method.
struct MethodInfo {
  const char* name;
  // D-Bus type letters of the input arguments in order: s string, o object path, i 32-bit integer,
  // d double, b boolean. "so" is thus a string followed by an object path, and an empty signature
  // means no arguments.
  const char* signature;
};
// Keep this table in step with the branches of Dispatch and the input arguments in the XML. A name
// missing here is declined before Dispatch sees it, and Dispatch reads arguments by index relying
// on the signature given here.
constexpr MethodInfo kMethods[] = {
    {"GetServerCode", ""}, {"Connect", ""}, {"Disconnect", ""},
    {"OpenDocument", "so"}, {"NewDocument", "o"}, {"GetWidth", ""}, {"GetHeight", ""},
    {"GetBitDepth", ""}, {"GetFrameCount", ""}, {"GetFrameRate", ""},
    {"GetSharedBufferName", ""}, {"GetTime", ""}, {"SetTime", "db"}, {"ClearMesh", ""},
    {"AddMeshTriangle", "dddddd"}, {"SetMesh", "is"}, {"MeshComplete", ""},
    {"MouseDown", "dd"}, {"MouseMove", "dd"}, {"MouseUp", "dd"}, {"GetRenderOperator", ""},
    {"SetRenderOperator", "i"}, {"PickRenderOperator", ""}, {"DamageOperator", "i"},
};

const MethodInfo* FindMethod(const QString& name) {
  for (const MethodInfo& method : kMethods)
    if (name == Q(method.name))
      return &method;
  return nullptr;
}

QVariant Int(int32_t value) { return QVariant::fromValue(static_cast<int>(value)); }

}  // namespace

// Asks the bus which user id stands behind the sender and lets the link compare it. When the bus
// gives no answer the caller is refused, so a failed lookup never admits anyone.
ZPAutomationStatus ZPAutomationBus::Impl::Admit(const QDBusMessage& message) {
  QDBusConnectionInterface* bus = connection.interface();
  if (bus == nullptr)
    return ZPAutomationStatus::Fail(kAutomationErrorAccessDenied, "The caller is unknown.");
  // On an incoming message service() is the sender's unique name, which the bus itself assigns, so
  // the id belongs to the connection that made the call.
  const QDBusReply<uint> uid = bus->serviceUid(message.service());
  if (!uid.isValid())
    return ZPAutomationStatus::Fail(kAutomationErrorAccessDenied, "The caller is unknown.");
  return link.AdmitCaller(uid.value());
}

// Finds out whether the object serves the client interface by reading its introspection data,
// before any document is touched. Null is a normal result: the document then opens without
// callbacks.
std::unique_ptr<ZPAutomationClient> ZPAutomationBus::Impl::ResolveClient(
    const QDBusMessage& message, const QDBusObjectPath& path) {
  if (path.path().isEmpty() || path.path() == Q("/"))
    return nullptr;
  // This calls back into the program whose own call is still pending. It has to answer while it
  // waits for that reply, or the time limit passes and it is treated as having no client object.
  QDBusMessage introspect = QDBusMessage::createMethodCall(
      message.service(), path.path(), Q("org.freedesktop.DBus.Introspectable"), Q("Introspect"));
  const QDBusMessage reply = connection.call(introspect, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return nullptr;
  const QString xml = reply.arguments().at(0).toString();
  // The closing quote belongs to the search text: without it an interface named
  // "com.tarvisk.Vandrel.Client2" would match too. The comparison is literal, so the attribute
  // must follow after one space and use double quotes.
  const QString wanted = Q("<interface name=\"") + Q(kClientInterface) + Q("\"");
  if (!xml.contains(wanted))
    return nullptr;
  // Callbacks are addressed to the caller's unique name, hence to the very connection that opened
  // the document.
  return std::make_unique<BusClient>(connection, message.service(), path.path(), timeoutMs);
}

// Returns false only for a name without a branch; a failed call returns true and leaves its error
// in `status`. Arguments are read by index without a length check, because handleMessage has
// already matched the signature. Methods with no result leave `out` empty, and the caller still
// gets an empty reply.
bool ZPAutomationBus::Impl::Dispatch(const QDBusMessage& message, QList<QVariant>& out,
                                     ZPAutomationStatus& status) {
  const QString name = message.member();
  const QList<QVariant> in = message.arguments();
  auto d = [&in](int i) { return in.at(i).toDouble(); };
  auto i32 = [&in](int i) { return static_cast<int32_t>(in.at(i).toInt()); };
  if (name == Q("GetServerCode")) {
    out << Int(link.GetServerCode());
  } else if (name == Q("Connect")) {
    link.Connect();
  } else if (name == Q("Disconnect")) {
    link.Disconnect();
  } else if (name == Q("OpenDocument") || name == Q("NewDocument")) {
    const bool open = name == Q("OpenDocument");
    // The client's path is the second argument of OpenDocument ("so") and the first of NewDocument
    // ("o").
    const QDBusObjectPath path = in.at(open ? 1 : 0).value<QDBusObjectPath>();
    std::unique_ptr<ZPAutomationClient> client = ResolveClient(message, path);
    int32_t code = 0;
    status = open ? link.OpenDocument(in.at(0).toString().toStdString(), std::move(client), &code)
                  : link.NewDocument(std::move(client), &code);
    // Both values reach the caller only when the status has not failed; otherwise handleMessage
    // sends an error reply and drops them.
    out << Int(status.result) << Int(code);
  } else if (name == Q("GetWidth")) {
    out << Int(link.GetWidth());
  } else if (name == Q("GetHeight")) {
    out << Int(link.GetHeight());
  } else if (name == Q("GetBitDepth")) {
    out << Int(link.GetBitDepth());
  } else if (name == Q("GetFrameCount")) {
    out << Int(link.GetFrameCount());
  } else if (name == Q("GetFrameRate")) {
    out << QVariant(link.GetFrameRate());
  } else if (name == Q("GetSharedBufferName")) {
    out << QVariant(QString::fromStdString(link.GetSharedBufferName()));
  } else if (name == Q("GetTime")) {
    out << QVariant(link.GetTime());
  } else if (name == Q("SetTime")) {
    status = link.SetTime(d(0), in.at(1).toBool() ? 1 : 0);
  } else if (name == Q("ClearMesh")) {
    link.ClearMesh();
  } else if (name == Q("AddMeshTriangle")) {
    link.AddMeshTriangle(d(0), d(1), d(2), d(3), d(4), d(5));
  } else if (name == Q("SetMesh")) {
    status = link.SetMesh(i32(0), in.at(1).toString().toStdString());
  } else if (name == Q("MeshComplete")) {
    link.MeshComplete();
  } else if (name == Q("MouseDown") || name == Q("MouseMove") || name == Q("MouseUp")) {
    status = name == Q("MouseDown") ? link.MouseDown(d(0), d(1))
             : name == Q("MouseMove") ? link.MouseMove(d(0), d(1))
                                      : link.MouseUp(d(0), d(1));
    out << Int(status.result);
  } else if (name == Q("GetRenderOperator")) {
    out << Int(link.GetRenderOperator());
  } else if (name == Q("SetRenderOperator")) {
    link.SetRenderOperator(i32(0));
  } else if (name == Q("PickRenderOperator")) {
    out << Int(link.PickRenderOperator());
  } else if (name == Q("DamageOperator")) {
    link.DamageOperator(i32(0));
  } else {
    // Reached only when kMethods lists a name that has no branch above.
    return false;
  }
  return true;
}

// False tells Qt that the message was not handled, and Qt then answers it itself; true means that
// it was answered here or wants no answer. D-Bus lets a caller leave out the interface, so an
// empty one is accepted.
bool ZPAutomationBus::Impl::handleMessage(const QDBusMessage& message,
                                          const QDBusConnection& /*connection*/) {
  // Introspection and the other standard interfaces are Qt's to answer.
  if (message.type() != QDBusMessage::MethodCallMessage ||
      (!message.interface().isEmpty() && message.interface() != Q(kInterface)))
    return false;
  // An unknown name goes back to Qt here, before Admit makes its round trip to the bus.
  const MethodInfo* method = FindMethod(message.member());
  if (method == nullptr)
    return false;
  ZPAutomationStatus status = Admit(message);
  // The match is exact. SetTime called with "d" alone would make Dispatch read a second argument
  // that is not there; it is answered with the invalid-arguments error instead. An earlier refusal
  // by Admit is kept and not overwritten.
  if (!status.Failed() && message.signature() != Q(method->signature))
    status = ZPAutomationStatus::Fail(kAutomationErrorInvalidArgs,
                                      std::string("Expected the signature \"") + method->signature + "\".");
  QList<QVariant> out;
  bool known = true;
  // A call is a command from the other program: an internal error stops it, answered as one.
  if (!status.Failed() &&
      !RunCommandAtBoundaryKW(
          [&message] { return "the automation call " + message.member().toStdString(); },
          [&] { known = Dispatch(message, out, status); }))
    status =
        ZPAutomationStatus::Fail(kAutomationErrorFailed, "An internal error stopped the call.");
  if (!known)
    return false;
  // A caller may mark its call as needing no reply; an error is then dropped as well.
  if (!message.isReplyRequired())
    return true;
  if (status.Failed()) {
    connection.send(message.createErrorReply(QString::fromStdString(status.error),
                                             QString::fromStdString(status.message)));
    return true;
  }
  // The parameter is unnamed, so `connection` is the member that Register assigned.
  connection.send(message.createReply(out));
  return true;
}

ZPAutomationBus::ZPAutomationBus(ZPAutomationLink& link) : impl_(std::make_unique<Impl>(link)) {}

// Takes the object off the bus while impl_ still exists.
ZPAutomationBus::~ZPAutomationBus() { Release(); }

// Can be called again, also with another address: the earlier registration is given up first. Each
// failure after the connection attempt ends in Release, so the object never stays half registered.
int32_t ZPAutomationBus::Register(const std::string& address) {
  Release();
  // Qt D-Bus hands incoming calls to the object through the event loop, so without an application
  // object nothing would be served.
  if (QCoreApplication::instance() == nullptr) {
    HdcMessageRun("vandrel: the automation server needs the event loop; it is not offered\n");
    return 0;
  }
  if (address.empty()) {
    impl_->connection = QDBusConnection::sessionBus();
  } else {
    impl_->connectionName = Q("vandrel-automation-") + QString::number(++gConnectionCount);
    impl_->connection = QDBusConnection::connectToBus(QString::fromStdString(address),
                                                      impl_->connectionName);
    // Set before the connection is tested, so that Release also drops the named entry of an
    // attempt that failed.
    impl_->ownConnection = true;
  }
  if (!impl_->connection.isConnected()) {
    HdcMessageRun("vandrel: no session bus (%s); automation clients cannot reach the application\n",
                  impl_->connection.lastError().message().toUtf8().constData());
    // Release replaces the connection, so it has to follow the message, which reads the
    // connection's last error.
    Release();
    return 0;
  }
  // The connection does not take ownership; impl_ keeps the object.
  if (!impl_->connection.registerVirtualObject(Q(kObjectPath), impl_.get())) {
    HdcMessageRun("vandrel: the automation object could not be registered on the bus\n");
    Release();
    return 0;
  }
  impl_->registered = true;
  return 1;
}

// Refused without a registered object, since clients finding the name would find nothing behind
// it. When the name is taken the object stays registered and can still be reached by the
// connection's unique name.
int32_t ZPAutomationBus::RequestName() {
  if (!impl_->registered)
    return 0;
  QDBusConnectionInterface* bus = impl_->connection.interface();
  if (bus == nullptr)
    return 0;
  // With no queueing, a taken name is refused at once instead of being granted at some later time;
  // with no replacement, a later instance cannot take it over. ServiceRegistered is therefore the
  // one answer that counts as owning it.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
      Q(kServiceName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  impl_->named = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
  if (!impl_->named)
    HdcMessageRun("vandrel: the bus name %s is taken; automation clients reach another instance\n",
                  kServiceName);
  return impl_->named ? 1 : 0;
}

// Gives up the name before the object, so that clients stop finding the application before its
// object disappears. The flags make a repeated call harmless, which Register and the destructor
// rely on.
void ZPAutomationBus::Release() {
  if (impl_->named)
    impl_->connection.unregisterService(Q(kServiceName));
  if (impl_->registered)
    impl_->connection.unregisterObject(Q(kObjectPath));
  impl_->named = false;
  impl_->registered = false;
  if (impl_->ownConnection) {
    // Qt closes a connection only when its last handle is gone, so this one is dropped before the
    // disconnect. A client still held by the link has a handle too and keeps the connection open
    // until it is released.
    impl_->connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(impl_->connectionName);
    impl_->ownConnection = false;
  }
}

bool ZPAutomationBus::IsRegistered() const { return impl_->registered; }

// Applies to introspection calls and to clients resolved from now on; a client that the link
// already holds keeps its earlier limit.
void ZPAutomationBus::SetCallTimeout(int32_t milliseconds) { impl_->timeoutMs = milliseconds; }
int32_t ZPAutomationBus::GetCallTimeout() const { return impl_->timeoutMs; }

const char* ZPAutomationBus::InterfaceXml() { return kInterfaceXml; }

namespace {

// The Exec line's quoting: arguments with blanks or quotes go in double quotes.
std::string ExecArgument(const std::string& path) {
  // A path with none of these characters is written as it is.
  if (path.find_first_of(" \t\"'\\") == std::string::npos)
    return path;
  std::string quoted = "\"";
  for (char c : path) {
    // These four keep a special meaning inside double quotes. The path /a b/$x becomes "/a b/\$x",
    // quotes included.
    if (c == '"' || c == '\\' || c == '$' || c == '`')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

int32_t WriteAutomationServiceFileZP(const std::string& executable) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  // Only absolute paths are accepted: a relative XDG_DATA_HOME is passed over and HOME is tried
  // next.
  if (dataHome && *dataHome == '/')
    base = dataHome;
  else if (home && *home == '/')
    base = std::filesystem::path(home) / ".local" / "share";
  // A line break in the path would end the Exec line and turn the rest into a line of its own in
  // the service file.
  if (base.empty() || executable.empty() || executable.find('\n') != std::string::npos) {
    HdcMessageRun("vandrel: no folder for the automation service file\n");
    return 0;
  }
  const std::filesystem::path folder = base / "dbus-1" / "services";
  std::error_code error;
  // The error_code overload does not throw. Its result is not examined, because the save below
  // decides whether the writing worked.
  std::filesystem::create_directories(folder, error);
  std::string text = "[D-BUS Service]\nName=";
  // For /usr/bin/vandrel the lines are [D-BUS Service], Name=com.tarvisk.Vandrel and
  // Exec=/usr/bin/vandrel.
  text.append(ZPAutomationBus::kServiceName).append("\nExec=").append(ExecArgument(executable));
  text.append("\n");
  std::string fileName = ZPAutomationBus::kServiceName;
  fileName.append(".service");
  KWAtomicSave save((folder / fileName).string());
  KWFile* file = save.Open();
  // The conditions run in this order, so Commit is reached only after the whole text has been
  // written.
  if (file == nullptr || !WriteFileKW(file, text.data(), text.size()) || !save.Commit()) {
    HdcMessageRun("vandrel: the automation service file could not be written in %s\n",
                  folder.string().c_str());
    return 0;
  }
  return 1;
}
