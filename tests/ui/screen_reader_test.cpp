// SPDX-License-Identifier: MIT
// The windows as a screen reader reads them over AT-SPI: the tree the
// registry hands out on the accessibility bus, asked over D-Bus as a reader
// asks, during a run and after it. The program runs these under
// ZAV_TEST_ATSPI, which gives it a session bus and an accessibility bus of
// its own (ui_test_main.cpp).
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

// AT-SPI's roles (atspi-constants.h), as the bus carries them.
constexpr uint kRoleFrame = 23;
constexpr uint kRoleLabel = 29;
constexpr uint kRoleProgressBar = 42;

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// One object of the tree: the bus name of its program and its path there.
struct Node {
  QString service;
  QString path;
};

// A reader on the accessibility bus. Every question waits for its answer
// with the event loop running, since the windows answering it live on this
// thread.
class Reader {
 public:
  Reader() {
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) return;
    bus_ = QDBusConnection::connectToBus(address.arguments().first().toString(),
                                         QStringLiteral("zav-test-reader"));
  }
  ~Reader() { QDBusConnection::disconnectFromBus(QStringLiteral("zav-test-reader")); }

  bool Connected() const { return bus_ && bus_->isConnected(); }

  // A question to `node`; the answer, or an error message.
  static QDBusMessage Question(const Node& node, const QString& interface, const QString& member,
                               const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, interface, member);
    call.setArguments(arguments);
    return call;
  }
  QDBusPendingCall Send(const QDBusMessage& question) const {
    return bus_->asyncCall(question, kPatience);
  }
  QDBusMessage Ask(const QDBusMessage& question) const {
    QDBusPendingCall pending = Send(question);
    (void)QTest::qWaitFor([&] { return pending.isFinished(); }, kPatience + 1000);
    return pending.reply();
  }
  // Answered by the program's D-Bus library as it takes its messages in, so
  // once this is answered every question sent before it has reached the
  // windows' thread, whatever that thread is doing.
  bool Ping(const Node& node) const {
    return bus_->call(Question(node, QStringLiteral("org.freedesktop.DBus.Peer"),
                               QStringLiteral("Ping")),
                      QDBus::Block, kPatience)
               .type() == QDBusMessage::ReplyMessage;
  }

  std::vector<Node> Children(const Node& node) const {
    return ChildrenIn(Ask(Question(node, kAccessible, QStringLiteral("GetChildren"))));
  }
  static std::vector<Node> ChildrenIn(const QDBusMessage& answer) {
    std::vector<Node> children;
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
      return children;
    const QDBusArgument list = answer.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      Node child;
      QDBusObjectPath path;
      list.beginStructure();
      list >> child.service >> path;
      list.endStructure();
      child.path = path.path();
      children.push_back(child);
    }
    list.endArray();
    return children;
  }
  QVariant Property(const Node& node, const QString& interface, const QString& name) const {
    return PropertyIn(Ask(Question(node, kProperties, QStringLiteral("Get"), {interface, name})));
  }
  static QVariant PropertyIn(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return {};
    return answer.arguments().first().value<QDBusVariant>().variant();
  }
  QString Name(const Node& node) const {
    return Property(node, kAccessible, QStringLiteral("Name")).toString();
  }
  std::optional<uint> Role(const Node& node) const {
    const QDBusMessage answer = Ask(Question(node, kAccessible, QStringLiteral("GetRole")));
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return {};
    return answer.arguments().first().toUInt();
  }
  static QDBusMessage ValueQuestion(const Node& node, const char* which) {
    return Question(node, kProperties, QStringLiteral("Get"),
                    {QStringLiteral("org.a11y.atspi.Value"), QString::fromLatin1(which)});
  }
  std::optional<double> Value(const Node& node, const char* which) const {
    const QVariant value = PropertyIn(Ask(ValueQuestion(node, which)));
    if (!value.isValid()) return {};
    return value.toDouble();
  }

  // This program as the registry lists it, once it has registered.
  std::optional<Node> ThisProgram() const {
    const Node desktop{QStringLiteral("org.a11y.atspi.Registry"),
                       QStringLiteral("/org/a11y/atspi/accessible/root")};
    std::optional<Node> found;
    (void)QTest::qWaitFor(
        [&] {
          for (const Node& program : Children(desktop))
            if (Name(program) == QCoreApplication::applicationName()) found = program;
          return found.has_value();
        },
        kPatience);
    return found;
  }

  // The first object under `node`, breadth first, that `wanted` takes.
  std::optional<Node> Find(const Node& node, const std::function<bool(const Node&)>& wanted) const {
    std::vector<Node> level = Children(node);
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
      std::vector<Node> next;
      for (const Node& child : level) {
        if (wanted(child)) return child;
        for (const Node& grandchild : Children(child)) next.push_back(grandchild);
      }
      level = std::move(next);
    }
    return {};
  }
  std::optional<Node> Window(const Node& program, const QString& title) const {
    for (const Node& window : Children(program))
      if (Name(window) == title) return window;
    return {};
  }

  static constexpr int kPatience = 10000;

 private:
  std::optional<QDBusConnection> bus_;
};

// A reason to skip the screen reader's tests here, or empty.
std::string NoScreenReaderBus() {
  if (qEnvironmentVariableIsEmpty("ZAV_TEST_ATSPI"))
    return "runs with an accessibility bus of its own (ZAV_TEST_ATSPI, ctest's ui_atspi_xcb)";
  return {};
}

// A run of `files` files ("a_10000", ...) that a screen reader asks about,
// with the preview open beside the main window.
struct ReadRun {
  explicit ReadRun(int files) {
    for (int i = 0; i < files; ++i) dir.AddFile("a_" + std::to_string(10000 + i));
    windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
    QSignalSpy updated(&preview, &Anteprima::Updated);
    ShowWithPreview(windows.form1, preview);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.form1.isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&windows.form1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return updated.count() > 0; }));
    ClickIndicator(windows.form1.CheckBox1);
  }

  TempDir dir;
  FaultyFileSystem disk;
  Windows windows{disk, false};
  Anteprima preview{windows.form1, windows.form2};
};

// The windows are frames to a reader, and the preview's status line has a
// name while it is empty. The bar is named; it holds the file's place while
// the run goes on (asked while the run still renames, answered between two
// files) and its place after the run, with the percentage beside it. What a
// reader asks to be done during the run (tick a box) is done after it, as a
// click would be.
TEST(WindowAccessible, AScreenReaderHearsTheBarDuringAndAfterARun) {
  if (const std::string why = NoScreenReaderBus(); !why.empty()) GTEST_SKIP() << why;
  constexpr int kFiles = 6;
  ReadRun run(kFiles);
  TForm1& form1 = run.windows.form1;
  TForm2& form2 = run.windows.form2;
  Reader reader;
  ASSERT_TRUE(reader.Connected()) << "no accessibility bus";
  const std::optional<Node> program = reader.ThisProgram();
  ASSERT_TRUE(program) << "the program never registered with the accessibility registry";

  for (QWidget* shown : std::vector<QWidget*>{&form1, &run.preview}) {
    const std::optional<Node> window = reader.Window(*program, shown->windowTitle());
    ASSERT_TRUE(window) << shown->windowTitle().toStdString() << " is not in the tree";
    EXPECT_EQ(reader.Role(*window), kRoleFrame) << shown->windowTitle().toStdString();
  }
  const std::optional<Node> preview = reader.Window(*program, run.preview.windowTitle());
  const QString status_name = run.preview.Panel->PresetStatus->accessibleName();
  ASSERT_TRUE(run.preview.Panel->PresetStatus->text().isEmpty());
  EXPECT_FALSE(status_name.isEmpty());
  EXPECT_TRUE(reader.Find(*preview, [&](const Node& node) {
    return reader.Role(node) == kRoleLabel && reader.Name(node) == status_name;
  })) << "the preview's empty status line has no name a reader hears";

  const std::optional<Node> main_window = reader.Window(*program, form1.windowTitle());
  const std::optional<Node> lower_case = reader.Find(
      *main_window, [&](const Node& node) { return reader.Name(node) == form1.CheckBox2->text(); });
  ASSERT_TRUE(lower_case) << "no \"" << form1.CheckBox2->text().toStdString() << "\" in the tree";

  // The first run: the windows after it, and where the bar is.
  std::optional<Node> bar;
  const auto after_the_run = [&] {
    const std::optional<Node> window = reader.Window(*program, form2.windowTitle());
    ASSERT_TRUE(window) << "no progress window in the tree";
    EXPECT_EQ(reader.Role(*window), kRoleFrame);
    if (!bar)
      bar = reader.Find(*window,
                        [&](const Node& node) { return reader.Role(node) == kRoleProgressBar; });
    ASSERT_TRUE(bar) << "no progress bar in the progress window";
    EXPECT_EQ(reader.Name(*bar), QStringLiteral("Avanzamento"));
    EXPECT_EQ(reader.Value(*bar, "CurrentValue"), 0.0) << "back at 0 after the run";
    EXPECT_EQ(reader.Value(*bar, "MaximumValue"), double(kFiles - 1));
    EXPECT_EQ(reader.Property(*bar, kAccessible, QStringLiteral("Description")).toString(),
              QStringLiteral("100%"));
  };
  run.windows.Convert(after_the_run);
  ASSERT_EQ(run.dir.Names().count("a 10000"), 1u);

  // The second run renames every file back ("Sostituisci" " " with "_"); the
  // reader asks as the third file is renamed, and has its answer as the
  // fourth is.
  constexpr int kAskedAt = 2;
  std::optional<QDBusPendingCall> during;
  std::optional<QDBusPendingCall> tick;
  bool asked = false;
  std::optional<double> heard_during;
  bool ticked_during = true;
  int renames = 0;
  run.disk.before_rename = [&](const char*, const char*) {
    const int index = renames++;
    if (index == kAskedAt) {
      during = reader.Send(Reader::ValueQuestion(*bar, "CurrentValue"));
      // Its first action: toggle.
      tick = reader.Send(Reader::Question(*lower_case, QStringLiteral("org.a11y.atspi.Action"),
                                          QStringLiteral("DoAction"), {0}));
      asked = reader.Ping(*program);
    } else if (index == kAskedAt + 1 && asked) {
      during->waitForFinished();
      const QVariant value = Reader::PropertyIn(during->reply());
      if (value.isValid()) heard_during = value.toDouble();
      ticked_during = form1.CheckBox2->isChecked() || tick->isFinished();
    }
  };
  ClickIndicator(form1.CheckBox1);
  ClickIndicator(form1.CheckBox5);
  form1.edit1->setText(QStringLiteral(" "));
  form1.edit2->setText(QStringLiteral("_"));
  run.windows.Convert(after_the_run);
  EXPECT_EQ(renames, kFiles);
  EXPECT_TRUE(asked) << "the program's D-Bus connection did not answer a ping";
  EXPECT_EQ(heard_during, double(kAskedAt)) << "the bar's value as the run went on";
  EXPECT_FALSE(ticked_during) << "a box was ticked while the run went on";
  ASSERT_TRUE(tick);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tick->isFinished(); }, Reader::kPatience));
  EXPECT_TRUE(form1.CheckBox2->isChecked()) << "the reader's tick was lost";
  EXPECT_EQ(run.dir.Names().count("a_10000"), 1u);
}

}  // namespace
}  // namespace zav::testing
