// SPDX-License-Identifier: MIT
// GoogleTest over a QApplication, on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise. With ZAV_TEST_XVFB set the tests run on a
// private Xvfb server started here, so that ctest can run them on xcb on a
// machine without a display. ZAV_TEST_WM does the same and runs the window
// manager it names (openbox) on that server, so that the windows are framed,
// placed and focused as on a desktop. ZAV_TEST_WAYLAND runs them on Qt's
// wayland platform, under a weston started here on its X11 back end on a
// private Xvfb: its headless back end has no seat, so no window would ever
// get the keyboard. ZAV_TEST_ATSPI adds a session bus of its own with AT-SPI's
// accessibility bus on it, and turns Qt's side of AT-SPI on, so that a test
// reads the windows as a screen reader does. Where a server cannot be started
// the program says why and exits as skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/catalogues.h"
#include "ui/widgets.h"

extern char** environ;

namespace zav::testing {

std::optional<WindowCatalogues>& TestCatalogues() {
  static std::optional<WindowCatalogues> catalogues;
  return catalogues;
}

}  // namespace zav::testing

namespace {

// Asks `pid` to end and waits for it; kills it if it has not ended within 5 s,
// so that a server stuck on its way out cannot hang the test.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    usleep(50 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An Xvfb server on the first free display, stopped when this goes.
class PrivateXServer {
 public:
  PrivateXServer() {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes its display number to fd 3.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
    // setpriv ends the server with this program, should it crash.
    char program[] = "setpriv";
    char death[] = "--pdeathsig=TERM";
    char server[] = "Xvfb";
    char fd_flag[] = "-displayfd";
    char fd[] = "3";
    char screen_flag[] = "-screen";
    char screen[] = "0";
    char geometry[] = "1280x800x24";
    char nolisten[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = {program, death,    server,   fd_flag, fd,     screen_flag,
                    screen,  geometry, nolisten, tcp,     nullptr};
    const int spawned = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(pipe_fds[0]);
      return;
    }
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (wm_pid_ > 0) Stop(wm_pid_);
    if (pid_ > 0) Stop(pid_);
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Empty when the server could not be started.
  const std::string& Display() const { return display_; }

  // Starts `program` (openbox) on this display and waits until it runs its
  // start-up command, that is until it manages windows. False if it did not.
  bool StartWindowManager(const char* program) {
    char ready[] = "/tmp/zav-wm-ready-XXXXXX";
    const int fd = mkstemp(ready);
    if (fd < 0) return false;
    close(fd);
    unlink(ready);
    const std::string display = "DISPLAY=" + display_;
    const std::string startup = std::string("touch ") + ready;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("--startup"),
                    const_cast<char*>(startup.c_str()), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(display.c_str()));
    env.push_back(nullptr);
    if (posix_spawnp(&wm_pid_, program, nullptr, nullptr, argv, env.data()) != 0) {
      wm_pid_ = -1;
      return false;
    }
    for (int i = 0; i < 200; ++i) {
      if (access(ready, F_OK) == 0) {
        unlink(ready);
        return true;
      }
      usleep(50 * 1000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  pid_t wm_pid_ = -1;
  std::string display_;
};

// Whether a connection to the Unix socket at `path` is accepted.
bool Accepts(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool accepted =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// A weston showing on the X display `display`, on a socket in a runtime
// folder of its own (mkdtemp makes it 0700, as Wayland asks), stopped and the
// folder removed when this goes.
class PrivateWayland {
 public:
  explicit PrivateWayland(const std::string& display) {
    char folder[] = "/tmp/zav-wayland-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    // As for Xvfb: without its X server weston would spin for ever.
    char program[] = "setpriv";
    char death[] = "--pdeathsig=TERM";
    char compositor[] = "weston";
    char backend[] = "--backend=x11-backend.so";
    char renderer[] = "--use-pixman";
    char socket_name[] = "--socket=zav";
    char width[] = "--width=1280";
    char height[] = "--height=800";
    char idle[] = "--idle-time=0";
    char no_config[] = "--no-config";
    char* argv[] = {program, death,  compositor, backend,   renderer, socket_name,
                    width,   height, idle,       no_config, nullptr};
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder_;
    const std::string on = "DISPLAY=" + display;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
        env.push_back(*e);
    env.push_back(const_cast<char*>(runtime.c_str()));
    env.push_back(const_cast<char*>(on.c_str()));
    env.push_back(nullptr);
    // Its log would fill every test's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, program, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    // The socket's file appears before weston listens on it (a bind, then
    // a listen): it is ready once a connection is accepted.
    const std::string socket = folder_ + "/zav";
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;  // ended already, and reaped
        return;
      }
      if (Accepts(socket)) {
        ready_ = true;
        return;
      }
      usleep(50 * 1000);
    }
  }
  ~PrivateWayland() {
    if (pid_ > 0) Stop(pid_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PrivateWayland(const PrivateWayland&) = delete;
  PrivateWayland& operator=(const PrivateWayland&) = delete;

  // False when weston could not be started.
  bool Ready() const { return ready_; }
  const std::string& RuntimeFolder() const { return folder_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string folder_;
};

// A D-Bus session bus on a socket in a folder of its own, and AT-SPI's bus
// launcher on it, which starts the accessibility bus (and the registry on
// it) for the X display `display`; stopped, and the folder removed, when this
// goes. The launcher registers itself on the session bus a moment after it
// starts: Qt and the tests wait for that themselves.
class PrivateAccessibilityBus {
 public:
  static constexpr char kLauncher[] = "/usr/libexec/at-spi-bus-launcher";

  explicit PrivateAccessibilityBus(const std::string& display) {
    if (access(kLauncher, X_OK) != 0) return;
    char folder[] = "/tmp/zav-a11y-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    const std::string socket = folder_ + "/session";
    address_ = "unix:path=" + socket;
    const std::string listen = "--address=" + address_;
    if (!Spawn(bus_pid_, {"dbus-daemon", "--session", "--nofork", listen.c_str()}, environ)) return;
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
      listening = access(socket.c_str(), F_OK) == 0;
      if (!listening) usleep(50 * 1000);
    }
    if (!listening) return;
    // Its sockets in the folder too, out of the way of the user's own.
    const std::string session = "DBUS_SESSION_BUS_ADDRESS=" + address_;
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder_;
    const std::string on = "DISPLAY=" + display;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0 &&
          std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
        env.push_back(*e);
    for (const std::string* value : {&session, &runtime, &on})
      env.push_back(const_cast<char*>(value->c_str()));
    env.push_back(nullptr);
    ready_ = Spawn(launcher_pid_, {kLauncher, "--launch-immediately"}, env.data());
  }
  ~PrivateAccessibilityBus() {
    // The launcher ends the accessibility bus, and the registry with it.
    if (launcher_pid_ > 0) Stop(launcher_pid_);
    if (bus_pid_ > 0) Stop(bus_pid_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PrivateAccessibilityBus(const PrivateAccessibilityBus&) = delete;
  PrivateAccessibilityBus& operator=(const PrivateAccessibilityBus&) = delete;

  // False when the bus or the launcher could not be started.
  bool Ready() const { return ready_; }
  const std::string& Address() const { return address_; }

 private:
  // Starts `argv` under setpriv, so that it ends with this program should
  // it crash, its output (which would fill every test's) thrown away.
  static bool Spawn(pid_t& pid, std::vector<const char*> argv, char** env) {
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig=TERM"});
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, 1, 2);
    const bool spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr,
                                      const_cast<char* const*>(argv.data()), env) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    if (!spawned) pid = -1;
    return spawned;
  }

  pid_t bus_pid_ = -1;
  pid_t launcher_pid_ = -1;
  bool ready_ = false;
  std::string folder_;
  std::string address_;
};

// The exit code ctest reads as "skipped" (SKIP_RETURN_CODE in CMakeLists.txt).
constexpr int kSkipped = 77;

}  // namespace

// Read by LeakSanitizer in the sanitizer builds: the D-Bus library that Qt's
// xcb platform loads keeps one buffer until the process exits.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no windows.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::optional<PrivateXServer> server;
  const QByteArray wm = qgetenv("ZAV_TEST_WM");
  if (qEnvironmentVariableIsSet("ZAV_TEST_XVFB") || !wm.isEmpty()) {
    server.emplace();
    if (server->Display().empty()) {
      std::fprintf(stderr,
                   "skipped: cannot start Xvfb (is it installed? scripts/setup.sh installs it)\n");
      return kSkipped;
    }
    if (!wm.isEmpty() && !server->StartWindowManager(wm.constData())) {
      std::fprintf(stderr,
                   "skipped: cannot start the window manager %s (scripts/setup.sh installs it)\n",
                   wm.constData());
      return kSkipped;
    }
    qputenv("DISPLAY", server->Display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  std::optional<PrivateWayland> compositor;
  if (qEnvironmentVariableIsSet("ZAV_TEST_WAYLAND")) {
    server.emplace();
    if (server->Display().empty()) {
      std::fprintf(stderr,
                   "skipped: cannot start Xvfb (is it installed? scripts/setup.sh installs it)\n");
      return kSkipped;
    }
    compositor.emplace(server->Display());
    if (!compositor->Ready()) {
      std::fprintf(
          stderr, "skipped: cannot start weston (is it installed? scripts/setup.sh installs it)\n");
      return kSkipped;
    }
    // Keys typed into that X server reach weston's seat, and so the windows.
    qputenv("ZAV_TEST_X_DISPLAY", server->Display().c_str());
    qputenv("XDG_RUNTIME_DIR", compositor->RuntimeFolder().c_str());
    qputenv("WAYLAND_DISPLAY", "zav");
    qputenv("QT_QPA_PLATFORM", "wayland");
  }
  std::optional<PrivateAccessibilityBus> accessibility;
  if (qEnvironmentVariableIsSet("ZAV_TEST_ATSPI")) {
    if (!server) {
      std::fprintf(stderr, "skipped: ZAV_TEST_ATSPI needs ZAV_TEST_XVFB or ZAV_TEST_WM\n");
      return kSkipped;
    }
    accessibility.emplace(server->Display());
    if (!accessibility->Ready()) {
      std::fprintf(stderr,
                   "skipped: cannot start a D-Bus session bus with AT-SPI's bus launcher (are "
                   "dbus-daemon and at-spi2-core installed? scripts/setup.sh installs them)\n");
      return kSkipped;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", accessibility->Address().c_str());
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  // Goes before the servers do.
  QApplication application(argc, argv);
  QApplication::setFont(zav::WindowFont());
  // The windows' own language, whatever the machine's locale: the tests of
  // another language put theirs in its place.
  zav::testing::TestCatalogues().emplace(zav::Language::kOwn);
  const int status = RUN_ALL_TESTS();
  zav::testing::TestCatalogues().reset();
  if (compositor) {
    // The results are in. Qt's wayland platform has been seen, rarely, never
    // to return from its tear-down: the program leaves without it, and the
    // servers end with it (their parent-death signal). Stopping the
    // compositor first would make Qt exit with a failure of its own. Its
    // runtime folder goes now, as no destructor runs.
    std::error_code ignored;
    std::filesystem::remove_all(compositor->RuntimeFolder(), ignored);
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
