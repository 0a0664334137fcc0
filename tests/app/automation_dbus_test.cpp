// The automation server on a private bus, driven by a client in a process of its own: the
// test executable started again with VANDREL_AUTOMATION_ROLE set, which runs the client and
// exits before any test runs.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/automation_dbus.h"
#include "app/automation_link.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "tests/app/automation_test_support.h"
#include "tests/support/host_app_fixture.h"

namespace {

// Each step of a client waits for its answer, not for the clock: the bound only keeps a lost
// answer from hanging the run, and is far above what a loaded machine takes to start a client
// process and serve a call.
constexpr int kPatienceMs = 120000;

constexpr int32_t kFrameWidth = 5;
constexpr int32_t kFrameHeight = 3;
constexpr const char* kRoleVariable = "VANDREL_AUTOMATION_ROLE";
constexpr const char* kAddressVariable = "VANDREL_AUTOMATION_BUS";

// ---- The client process ----

QString Q(const char* text) { return QString::fromUtf8(text); }

// The client's object: records the callbacks and checks the frame in FrameReady.
class ClientObject : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return Q("<interface name=\"com.tarvisk.Vandrel.Client\">"
             "<method name=\"DocumentClosed\"/>"
             "<method name=\"FrameReady\"><arg type=\"i\" direction=\"in\"/></method>"
             "<method name=\"WorkspaceSaved\"><arg type=\"s\" direction=\"in\"/></method>"
             "<method name=\"BeforeTimeChange\"/>"
             "<method name=\"DocumentOpened\"><arg type=\"i\" direction=\"in\"/></method>"
             "</interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != Q(ZPAutomationBus::kClientInterface))
      return false;
    const QString member = message.member();
    if (member == Q("DocumentOpened"))
      opened = message.arguments().value(0).toInt();
    if (member == Q("BeforeTimeChange"))
      ++beforeTimeChange;
    if (member == Q("FrameReady"))
      frameError = CheckFrame();
    connection.send(message.createReply());
    if (member == Q("FrameReady"))
      framed = true;
    return true;
  }

  // Empty when the shared object holds the test frame in ARGB order and is private.
  std::string CheckFrame() const {
    int fd = shm_open(sharedName.c_str(), O_RDONLY, 0);
    if (fd < 0)
      return "the shared object cannot be opened";
    struct stat info;
    fstat(fd, &info);
    const size_t size = static_cast<size_t>(kFrameWidth) * kFrameHeight * 4;
    if ((info.st_mode & 0777) != 0600 || static_cast<size_t>(info.st_size) != size) {
      close(fd);
      return "the shared object is not private or has the wrong size";
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED)
      return "the shared object cannot be mapped";
    const uint8_t* argb = static_cast<const uint8_t*>(data);
    std::string error;
    for (size_t p = 0; p < size / 4 && error.empty(); ++p) {
      const uint8_t* pixel = argb + p * 4;
      if (pixel[0] != AutomationFrameByte(p * 4 + 3) || pixel[1] != AutomationFrameByte(p * 4) ||
          pixel[2] != AutomationFrameByte(p * 4 + 1) || pixel[3] != AutomationFrameByte(p * 4 + 2))
        error = "pixel " + std::to_string(p) + " is not the frame's in ARGB order";
    }
    munmap(data, size);
    return error;
  }

  std::string sharedName;
  int opened = -1;
  int beforeTimeChange = 0;
  bool framed = false;
  std::string frameError = "no frame arrived";
};

class ClientProcess {
 public:
  explicit ClientProcess(const char* address)
      : connection_(QDBusConnection::connectToBus(Q(address), Q("client"))) {}

  bool Connected() { return connection_.isConnected() && connection_.registerVirtualObject(Q("/client"), &object_); }

  QDBusMessage Call(const char* method, const QList<QVariant>& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(Q(ZPAutomationBus::kServiceName),
                                                       Q(ZPAutomationBus::kObjectPath),
                                                       Q(ZPAutomationBus::kInterface), Q(method));
    call.setArguments(arguments);
    // Callbacks arrive while the call waits: the local event loop serves them.
    return connection_.call(call, QDBus::BlockWithGui, kPatienceMs);
  }

  // Opens a document, drives the time and waits for the frame the server sends.
  int RunFrame() {
    QDBusMessage code = Call("GetServerCode");
    if (code.arguments().value(0).toInt() != ZPAutomationLink::kServerCode)
      return Fail("GetServerCode", code);
    object_.sharedName = Call("GetSharedBufferName").arguments().value(0).toString().toStdString();
    QDBusMessage open = Call("OpenDocument", {Q("/tmp/clip.png"), QVariant::fromValue(QDBusObjectPath(Q("/client")))});
    if (open.type() != QDBusMessage::ReplyMessage || open.arguments().value(0).toInt() != 0 ||
        open.arguments().value(1).toInt() != ZPAutomationLink::kDocumentReadyCode || object_.opened <= 0)
      return Fail("OpenDocument", open);
    QDBusMessage time = Call("SetTime", {1.0, false});
    if (time.type() != QDBusMessage::ReplyMessage || object_.beforeTimeChange != 1)
      return Fail("SetTime", time);
    QElapsedTimer clock;
    clock.start();
    while (!object_.framed && clock.elapsed() < kPatienceMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!object_.frameError.empty()) {
      fprintf(stderr, "client: %s\n", object_.frameError.c_str());
      return 3;
    }
    Call("Disconnect");
    return 0;
  }

  // Every call of ours must be refused.
  int RunDenied() {
    QDBusMessage open = Call("OpenDocument", {Q("/tmp/clip.png"), QVariant::fromValue(QDBusObjectPath(Q("/client")))});
    QDBusMessage time = Call("SetTime", {1.0, false});
    const QString denied = Q(kAutomationErrorAccessDenied);
    if (open.errorName() != denied)
      return Fail("OpenDocument", open);
    if (time.errorName() != denied)
      return Fail("SetTime", time);
    return object_.opened == -1 ? 0 : 4;
  }

 private:
  static int Fail(const char* what, const QDBusMessage& reply) {
    fprintf(stderr, "client: %s answered %s %s\n", what, reply.errorName().toUtf8().constData(),
            reply.errorMessage().toUtf8().constData());
    return 2;
  }

  QDBusConnection connection_;
  ClientObject object_;
};

int RunClientRole(const std::string& role, const char* address) {
  if (role == "nobody" && (setgid(65534) != 0 || setuid(65534) != 0))
    return 5;
  int argc = 1;
  char name[] = "automation-client";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  ClientProcess client(address);
  if (!client.Connected()) {
    fprintf(stderr, "client: no bus at %s\n", address);
    return 6;
  }
  return role == "frame" ? client.RunFrame() : client.RunDenied();
}

// Runs before any test when the executable was started as the client.
[[maybe_unused]] const int kClientRole = [] {
  const char* role = getenv(kRoleVariable);
  const char* address = getenv(kAddressVariable);
  if (role == nullptr || address == nullptr)
    return 0;
  fflush(stdout);
  _exit(RunClientRole(role, address));
}();

// ---- The server side ----

// A link whose footage import makes a test operator at the top of a new workspace.
class OpeningFootageLink : public ZPAutomationLink {
 public:
  int32_t OpenFootage(const std::string&) override {
    if (!Host->GetCurrentWorkspace() && !Host->CreateNewCurrentWorkspace())
      return 0;
    op = new AutomationTestOperator(Host->GetOperatorManager()->TakeNextUniqueID());
    op->AddReference(nullptr, 0, nullptr);
    return 1;
  }
  AutomationTestOperator* op = nullptr;
};

class AutomationBusTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (access("/usr/bin/dbus-daemon", X_OK) != 0)
      GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "core_tests";
      static char* argv[] = {name, nullptr};
      application_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    ASSERT_TRUE(StartBus());
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ZPAutomationLink::SetCurrent(&link_);
    bus_ = std::make_unique<ZPAutomationBus>(link_);
    ASSERT_EQ(bus_->Register(address_), 1);
    ASSERT_EQ(bus_->RequestName(), 1);
  }
  void TearDown() override {
    ZPAutomationLink::SetCurrent(nullptr);
    bus_.reset();
    app_.reset();
    if (busPid_ > 0)
      kill(busPid_, SIGTERM);
    if (!busFolder_.empty())
      std::filesystem::remove_all(busFolder_);
    HostAppTest::TearDown();
  }

  // A bus of our own that admits every local user, so that a client of another user can be
  // refused by the server rather than by the bus.
  bool StartBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "automation-bus-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      return false;
    busFolder_ = pattern;
    const std::string config = busFolder_ + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    const std::string command = "/usr/bin/dbus-daemon --config-file=" + config +
                                " --fork --print-address=1 --print-pid=1";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
      return false;
    char line[512];
    if (fgets(line, sizeof(line), out))
      address_ = std::string(line, strcspn(line, "\n"));
    if (fgets(line, sizeof(line), out))
      busPid_ = atoi(line);
    pclose(out);
    return !address_.empty() && busPid_ > 0;
  }

  // Starts this executable again as the client and serves calls until it exits; `tick`
  // runs on the main thread between calls. Answers the client's exit status.
  int RunClient(const char* role, const std::function<void()>& tick = {}) {
    const pid_t child = fork();
    if (child == 0) {
      setenv(kRoleVariable, role, 1);
      setenv(kAddressVariable, address_.c_str(), 1);
      execl("/proc/self/exe", "core_tests", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2 * kPatienceMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (tick)
        tick();
      if (waitpid(child, &status, WNOHANG) == child)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 129;
  }

  std::unique_ptr<QCoreApplication> application_;
  std::unique_ptr<ZPHostApp> app_;
  OpeningFootageLink link_;
  std::unique_ptr<ZPAutomationBus> bus_;
  std::string busFolder_;
  std::string address_;
  pid_t busPid_ = 0;
};

TEST(AutomationInterfaceText, MatchesInterfaceFile) {
  std::ifstream file(VANDREL_SOURCE_DIR "/app/automation_interface.xml");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), ZPAutomationBus::InterfaceXml());
}

TEST_F(AutomationBusTest, ClientOpensDocumentAndReadsFrameInFrameReady) {
  bool sent = false;
  const int status = RunClient("frame", [&] {
    // What the operator view does once the frame at the new time is on screen.
    if (sent || link_.GetTime() != 1.0 || !link_.op)
      return;
    sent = true;
    HLXDoTransfer(link_.op, MakeAutomationFrame(kFrameWidth, kFrameHeight, kwBitmapRGBA8), 0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(link_.HasClient());  // the client disconnected
}

TEST_F(AutomationBusTest, CallerOfAnotherUserIsDenied) {
  // The server takes itself for another user: our own client is a stranger to it.
  link_.SetOwnerUid(geteuid() + 1);
  EXPECT_EQ(RunClient("denied"), 0);
  EXPECT_EQ(link_.op, nullptr);
  EXPECT_FALSE(link_.HasClient());
  EXPECT_DOUBLE_EQ(link_.GetTime(), 0.0);
}

TEST_F(AutomationBusTest, ClientRunningAsNobodyIsDenied) {
  if (geteuid() != 0)
    GTEST_SKIP() << "switching a client to nobody needs root; the injected-uid test covers it";
  EXPECT_EQ(RunClient("nobody"), 0);
  EXPECT_EQ(link_.op, nullptr);
  EXPECT_FALSE(link_.HasClient());
  EXPECT_DOUBLE_EQ(link_.GetTime(), 0.0);
}

}  // namespace
