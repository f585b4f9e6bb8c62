// SPDX-License-Identifier: MIT
#include "screen_reader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <deque>
#include <utility>

namespace zav {

namespace {

// Where Qt's AT-SPI bridge takes the questions: its connection to the
// accessibility bus, and the path under which its objects answer. These are
// Qt's own names; where they are missing (no screen reader, another Qt) the
// questions wait for the run's end, as before.
const char kConnection[] = "a11y";
const char kPath[] = "/org/a11y/atspi/accessible";

// A name, a role, a state, a value, a text, what lies at a point: asking
// changes nothing. Anything else waits.
bool OnlyReads(const QDBusMessage& message) {
  const QString member = message.member();
  if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
    return member == QLatin1String("Get") || member == QLatin1String("GetAll");
  return member.startsWith(QLatin1String("Get")) || member == QLatin1String("Contains");
}

}  // namespace

// Stands at the bridge's path in its place and hands it every request: at
// once outside a run; during a run those that only read when the run asks
// for them, the others once it has ended.
class ScreenReaderRelay final : public QDBusVirtualObject {
 public:
  struct Request {
    QDBusMessage message;
    QDBusConnection connection;
  };

  explicit ScreenReaderRelay(QDBusVirtualObject* bridge)
      : QDBusVirtualObject(bridge), bridge_(bridge) {}

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Qt answers an introspection itself, from introspect().
    if (message.member() == QLatin1String("Introspect")) return false;
    if (runs == 0) return bridge_->handleMessage(message, connection);
    (OnlyReads(message) ? questions : kept).push_back({message, connection});
    return true;
  }

  QString introspect(const QString& path) const override { return bridge_->introspect(path); }

  // Hands on a request taken earlier; one the bridge does not know gets the
  // error Qt would have sent at once.
  void Hand(const Request& request) {
    if (bridge_->handleMessage(request.message, request.connection)) return;
    if (request.message.isReplyRequired())
      request.connection.send(request.message.createErrorReply(
          QDBusError::UnknownMethod, QStringLiteral("No such method here")));
  }

  void HandKept() {
    while (runs == 0 && !kept.empty()) {
      const Request request = std::move(kept.front());
      kept.pop_front();
      Hand(request);
    }
  }

  int runs = 0;
  std::deque<Request> questions;
  std::deque<Request> kept;

 private:
  QDBusVirtualObject* bridge_;
};

namespace {

// The relay, put in the bridge's place the first time a run finds the bridge.
ScreenReaderRelay* InstalledRelay() {
  static QPointer<ScreenReaderRelay> relay;
  if (relay) return relay;
  QDBusConnection bus(QString::fromLatin1(kConnection));
  if (!bus.isConnected()) return nullptr;
  const QString path = QString::fromLatin1(kPath);
  auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(path));
  if (!bridge) return nullptr;
  auto* made = new ScreenReaderRelay(bridge);
  bus.unregisterObject(path);
  if (!bus.registerVirtualObject(path, made, QDBusConnection::SubPath)) {
    bus.registerVirtualObject(path, bridge, QDBusConnection::SubPath);
    delete made;
    return nullptr;
  }
  relay = made;
  return relay;
}

}  // namespace

ScreenReaderDuringRun::ScreenReaderDuringRun() : relay_(InstalledRelay()) {
  if (relay_) ++relay_->runs;
}

ScreenReaderDuringRun::~ScreenReaderDuringRun() {
  if (!relay_) return;
  // Whatever came meanwhile keeps its place behind what came before.
  (void)QuestionsWaiting();
  Answer();
  ScreenReaderRelay* relay = relay_;
  if (--relay->runs == 0 && !relay->kept.empty())
    QMetaObject::invokeMethod(
        relay, [relay] { relay->HandKept(); }, Qt::QueuedConnection);
}

bool ScreenReaderDuringRun::QuestionsWaiting() {
  if (!relay_) return false;
  QCoreApplication::sendPostedEvents(relay_, QEvent::MetaCall);
  return !relay_->questions.empty();
}

void ScreenReaderDuringRun::Answer() {
  if (!relay_) return;
  while (!relay_->questions.empty()) {
    const ScreenReaderRelay::Request request = std::move(relay_->questions.front());
    relay_->questions.pop_front();
    relay_->Hand(request);
  }
}

}  // namespace zav
