/*
 * Runs a local socket server in the program's own event loop and turns lines of JSON into lookups
 * and input on its widgets. Bytes pass from read(), which cuts them into lines, to serve(), which
 * parses a line and has handle() turn it into an Outcome. The answer is written at once, while an
 * action waits in a zero timer for run(). Each connection has its own queue, held back by
 * actionPending until that action starts. Callbacks that fire later carry a QPointer to the socket
 * and look the Connection up again with find(), since either may be gone.
 */
#include "Tavrel/Common/TestHook.h"

#include "Platform/app/program_info.h"
#include "Tavrel/Common/TestHookWidgets.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ui {

namespace {

// A request line longer than this ends the connection.
constexpr qsizetype kMaxRequestLine = 64 * 1024;

// What a request gives: an answer, and an action to run once it is sent.
struct Outcome {
    // The command's own fields; serve() adds "id", "ok" and "error".
    QJsonObject answer;
    // Empty means success: serve() derives "ok" from it and drops the action when it is set.
    QString error;
    // Runs from the event loop after handle() has returned, so it must capture by value and guard
    // its pointers.
    std::function<void()> action;
};

Outcome failure(const QString &error) {
    return {{}, error, {}};
}

// The request's widget, and that a user could act on it.
hook::Found usableWidget(const QJsonObject &request, bool clicked) {
    hook::Found found = hook::widget(request["name"].toString(), request["in"].toString());
    if (found.widget) {
        // The click check is the stricter one: on top of what unusable() asks, the mouse must
        // reach the widget at its centre.
        const QString problem =
            clicked ? hook::unclickable(found.widget) : hook::unusable(found.widget);
        // Dropping the widget here lets callers test found.widget alone for both a failed lookup
        // and a failed check.
        if (!problem.isEmpty())
            return {nullptr, problem};
    }
    return found;
}

// The request's widget as the class an action needs, and usable; nullptr
// with the error otherwise.
template <class Widget>
Widget *usableAs(const QJsonObject &request, const char *kind, QString *error) {
    const hook::Found found = usableWidget(request, false);
    // qobject_cast passes nullptr through, so the cast may come before the lookup is checked. The
    // tests below then tell a failed lookup from a widget of another class.
    auto *widget = qobject_cast<Widget *>(found.widget);
    if (!found.widget)
        *error = found.error;
    else if (!widget)
        *error = QStringLiteral("%1 is not %2").arg(request["name"].toString(), kind);
    return widget;
}

// An action on a widget that may be gone by the time it runs.
template <class Widget, class Act> std::function<void()> later(Widget *widget, Act act) {
    // The QPointer turns null if the widget is deleted between the answer and this call. The
    // action is then dropped silently, since "ok" has already gone out.
    return [alive = QPointer<Widget>(widget), act] {
        if (alive)
            act(alive.data());
    };
}

// Asks the kernel who is at the other end, so the client's own word is not needed. A failing call
// counts as another user.
bool peerIsUser(QLocalSocket *socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                      &size) == 0 &&
           peer.uid == geteuid();
}

} // namespace

// Callbacks capture this object's address, so it must not move; TestHook holds it by unique_ptr.
// They use the server member as context object, which ends them when it is destroyed.
struct TestHook::Server {
    struct Connection {
        // Not owned here: Qt makes the socket a child of the server, and it goes with
        // deleteLater() once disconnected.
        QPointer<QLocalSocket> socket;
        // Bytes not yet cut into lines; a request may arrive split over several reads.
        QByteArray received;
        // Whole lines not yet served, oldest first; they gather here while an action is pending.
        std::deque<QByteArray> requests;
        bool actionPending = false; // answered, not yet started
    };

    // The functions are called anew for each "state" request, so what they refer to has to live as
    // long as the hook.
    TestHookState state;
    std::filesystem::path path;
    QLocalServer server;
    // Held by pointer, so that a Connection reference stays valid when the vector grows for
    // another client.
    std::vector<std::unique_ptr<Connection>> connections;

    void accept() {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            // Comes before any handler is connected, so nothing another user has written is parsed
            // or answered.
            if (!peerIsUser(socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto connection = std::make_unique<Connection>();
            connection->socket = socket;
            connections.push_back(std::move(connection));
            const QPointer<QLocalSocket> alive(socket);
            QObject::connect(socket, &QLocalSocket::readyRead, &server, [this, alive] {
                if (Connection *connection = find(alive))
                    read(*connection);
            });
            // Let go once nothing of the connection runs any more.
            QObject::connect(socket, &QLocalSocket::disconnected, &server, [this, alive] {
                // The signal can arrive inside read(), which still holds a reference to the
                // Connection; erasing from the event loop lets it finish first.
                QTimer::singleShot(0, &server, [this, alive] {
                    // Entries whose socket is already deleted go too, as a null QPointer no longer
                    // tells which one it was.
                    std::erase_if(connections, [&](const auto &each) {
                        return !each->socket || each->socket == alive;
                    });
                    if (alive)
                        alive->deleteLater();
                });
            });
        }
    }

    // The limit holds for a finished line and for an unfinished rest: a line of 65536 bytes
    // passes, one of 65537 ends the connection.
    void read(Connection &connection) {
        connection.received += connection.socket->readAll();
        qsizetype end = -1;
        // Leaves end at -1 when no newline is left, or at the position of one that lies too far
        // in; the test after the loop needs that difference.
        while ((end = connection.received.indexOf('\n')) >= 0 && end <= kMaxRequestLine) {
            connection.requests.push_back(connection.received.left(end));
            connection.received.remove(0, end + 1);
        }
        if (end > kMaxRequestLine || connection.received.size() > kMaxRequestLine) {
            connection.received.clear();
            // Lines still waiting are dropped with the long one and get no answer.
            connection.requests.clear();
            send(connection, {{"ok", false}, {"error", "request line too long"}});
            // Unlike abort(), this lets pending writes go out first, so the client can still read
            // the error.
            connection.socket->disconnectFromServer();
            return;
        }
        serve(connection);
    }

    // Answers the waiting requests in order; an action stops the round
    // until it has started.
    void serve(Connection &connection) {
        // With a valid click, a state and a find queued, the click is answered and the loop ends;
        // the other two wait until run() has cleared the flag and its timer calls serve() again.
        while (!connection.actionPending && !connection.requests.empty() && connection.socket) {
            const QByteArray line = connection.requests.front();
            connection.requests.pop_front();
            QJsonParseError parse{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
            // Empty when the line is not a JSON object, so such a request has no id to repeat.
            const QJsonObject request = document.object();
            Outcome outcome =
                document.isObject()
                    ? handle(request)
                    : failure(QStringLiteral("not a JSON object: %1").arg(parse.errorString()));
            QJsonObject answer = outcome.answer;
            // Copied as the JSON value it is, number or string, and into error answers too.
            if (request.contains("id"))
                answer["id"] = request["id"];
            answer["ok"] = outcome.error.isEmpty();
            if (!outcome.error.isEmpty())
                answer["error"] = outcome.error;
            if (outcome.error.isEmpty() && outcome.action) {
                connection.actionPending = true;
                // Queued before send(), yet it cannot fire until control is back in the event
                // loop, when the answer has been written.
                QTimer::singleShot(0, &server,
                                   [this, socket = connection.socket,
                                    action = std::move(outcome.action)] { run(socket, action); });
            }
            send(connection, answer);
        }
    }

    // Lets the connection go on before the action runs: the next request
    // is read after it returns or, when it runs a modal window, inside that
    // window's event loop.
    void run(const QPointer<QLocalSocket> &socket, const std::function<void()> &action) {
        // The answer has promised the action, so it runs even if the client has hung up since;
        // just the bookkeeping needs the connection.
        if (Connection *connection = find(socket)) {
            connection->actionPending = false;
            QTimer::singleShot(0, &server, [this, socket] {
                // Looked up again, because the connection may have been erased while the action
                // ran.
                if (Connection *again = find(socket))
                    serve(*again);
            });
        }
        // Comes last: the action may run a nested event loop that erases this connection, so
        // nothing may touch it afterwards.
        action();
    }

    Connection *find(const QPointer<QLocalSocket> &socket) {
        // Without this test a null socket would match an entry whose own QPointer has become null.
        if (!socket)
            return nullptr;
        for (const auto &each : connections)
            if (each->socket == socket)
                return each.get();
        return nullptr;
    }

    void send(Connection &connection, const QJsonObject &answer) {
        if (!connection.socket)
            return;
        // Compact JSON has no raw line breaks, even inside strings, so the newline marks the end
        // of the answer.
        connection.socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        // Pushes the bytes out now rather than at the next turn of the event loop, which an action
        // could hold up.
        connection.socket->flush();
    }

    // Queries are carried out here and answered with their result; actions are just checked here
    // and returned as a closure. A missing command reads as an empty string and falls through to
    // the last error.
    Outcome handle(const QJsonObject &request) {
        const QString command = request["command"].toString();
        const QString in = request["in"].toString();
        if (command == QLatin1String("hello"))
            return {{{"program", QString::fromStdString(platform::programInfo().name)},
                     {"pid", static_cast<qint64>(getpid())}},
                    {},
                    {}};
        if (command == QLatin1String("windows"))
            return {{{"windows", hook::shownWindows()}}, {}, {}};
        if (command == QLatin1String("state")) {
            QJsonObject values;
            for (const auto &[key, value] : state)
                values[QString::fromStdString(key)] = QString::fromStdString(value());
            return {{{"state", values}}, {}, {}};
        }
        if (command == QLatin1String("find")) {
            const hook::Found found = hook::widget(request["name"].toString(), in);
            if (!found.widget)
                return failure(found.error);
            return {{{"widget", hook::describe(found.widget)}}, {}, {}};
        }
        if (command == QLatin1String("grab")) {
            // No usability check is made, so a hidden, disabled or modally blocked widget can be
            // pictured too.
            const hook::Found found = request.contains("name")
                                          ? hook::widget(request["name"].toString(), in)
                                          : hook::window(in);
            if (!found.widget)
                return failure(found.error);
            return {{{"png", QString::fromLatin1(hook::grabPng(found.widget).toBase64())}}, {}, {}};
        }
        if (command == QLatin1String("alert")) {
            QString error;
            QMessageBox *alert = hook::activeAlert(&error);
            if (!alert)
                return failure(error);
            return {{{"alert", hook::describeAlert(alert)}}, {}, {}};
        }
        if (command == QLatin1String("answerAlert"))
            return answerAlert(request["answer"].toString());
        if (command == QLatin1String("click")) {
            const hook::Found found = usableWidget(request, true);
            if (!found.widget)
                return failure(found.error);
            return {{}, {}, later(found.widget, hook::click)};
        }
        if (command == QLatin1String("trigger"))
            return trigger(request);
        if (command == QLatin1String("type"))
            return type(request);
        if (command == QLatin1String("setValue"))
            return setValue(request);
        if (command == QLatin1String("choose"))
            return choose(request);
        if (command == QLatin1String("keys"))
            return keys(request);
        if (command == QLatin1String("close")) {
            if (in.isEmpty())
                return failure(QStringLiteral("close needs the window (\"in\")"));
            const hook::Found found = hook::window(in);
            if (!found.widget)
                return failure(found.error);
            if (const QString problem = hook::unusable(found.widget); !problem.isEmpty())
                return failure(problem);
            // close() sends a close event that the window may ignore, so "ok" does not promise
            // that the window went away.
            return {{}, {}, later(found.widget, [](QWidget *window) { window->close(); })};
        }
        return failure(QStringLiteral("unknown command \"%1\"").arg(command));
    }

    // Picks the button by role, so translated labels do not matter. The first match decides: if it
    // cannot be clicked, no later one is tried.
    Outcome answerAlert(const QString &answer) {
        QString error;
        QMessageBox *alert = hook::activeAlert(&error);
        if (!alert)
            return failure(error);
        const bool ok = answer == QLatin1String("ok");
        if (!ok && answer != QLatin1String("cancel"))
            return failure(QStringLiteral("an alert is answered \"ok\" or \"cancel\""));
        for (QAbstractButton *button : alert->buttons()) {
            const QMessageBox::ButtonRole role = alert->buttonRole(button);
            // With Yes, No and Cancel buttons, "ok" takes Yes, while "cancel" takes whichever of
            // No and Cancel buttons() lists first.
            const bool matches =
                ok ? role == QMessageBox::AcceptRole || role == QMessageBox::YesRole
                   : role == QMessageBox::RejectRole || role == QMessageBox::NoRole;
            if (!matches)
                continue;
            if (const QString problem = hook::unclickable(button); !problem.isEmpty())
                return failure(problem);
            // Described now, because the click may close and delete the alert.
            return {{{"alert", hook::describeAlert(alert)}}, {}, later(button, hook::click)};
        }
        return failure(QStringLiteral("the alert has no %1 button").arg(answer));
    }

    // An action is not a widget, so two things are asked: its own enabled and visible flags, and
    // whether the window it was found in can take input.
    Outcome trigger(const QJsonObject &request) {
        QWidget *window = nullptr;
        QString error;
        QAction *action =
            hook::action(request["name"].toString(), request["in"].toString(), &window, &error);
        if (!action)
            return failure(error);
        const QString name = request["name"].toString();
        if (!action->isEnabled())
            return failure(QStringLiteral("the action %1 is disabled").arg(name));
        if (!action->isVisible())
            return failure(QStringLiteral("the action %1 is hidden").arg(name));
        if (const QString problem = hook::unusable(window); !problem.isEmpty())
            return failure(problem);
        return {{}, {}, [alive = QPointer<QAction>(action)] {
                    if (alive)
                        alive->trigger();
                }};
    }

    Outcome type(const QJsonObject &request) {
        QString error;
        auto *edit = usableAs<QLineEdit>(request, "a line edit", &error);
        if (!edit)
            return failure(error);
        // Tested apart, since a read-only line edit still counts as enabled.
        if (edit->isReadOnly())
            return failure(QStringLiteral("%1 is read-only").arg(request["name"].toString()));
        return {{}, {}, later(edit, [text = request["text"].toString()](QLineEdit *each) {
                    hook::typeText(each, text);
                })};
    }

    Outcome setValue(const QJsonObject &request) {
        QString error;
        auto *slider = usableAs<QAbstractSlider>(request, "a slider", &error);
        if (!slider)
            return failure(error);
        const QJsonValue value = request["value"];
        // toInt() gives 0 for a number that is not whole or does not fit an int, so 2.5 compares
        // as 2.5 against 0 and is refused, while 7.0 passes as 7.
        if (!value.isDouble() || value.toDouble() != value.toInt())
            return failure(QStringLiteral("a slider's value is a whole number"));
        // Refused here because the slider would otherwise clamp the value and the client would be
        // told "ok" for another one.
        if (value.toInt() < slider->minimum() || value.toInt() > slider->maximum())
            return failure(QStringLiteral("%1 is outside %2..%3")
                               .arg(value.toInt())
                               .arg(slider->minimum())
                               .arg(slider->maximum()));
        return {{}, {}, later(slider, [to = value.toInt()](QAbstractSlider *each) {
                    hook::dragSlider(each, to);
                })};
    }

    Outcome choose(const QJsonObject &request) {
        QString error;
        auto *combo = usableAs<QComboBox>(request, "a combo box", &error);
        if (!combo)
            return failure(error);
        int index = -1;
        // "item" wins when both are given. Of several items with the same text, the first is
        // chosen.
        if (request.contains("item")) {
            index = combo->findText(request["item"].toString(), Qt::MatchExactly);
            if (index < 0)
                return failure(QStringLiteral("%1 has no item \"%2\"")
                                   .arg(request["name"].toString(), request["item"].toString()));
        } else {
            // A missing, fractional or non-numeric index becomes -1 and fails the range check; a
            // combo of three items takes 0 to 2.
            index = request["index"].toInt(-1);
            if (index < 0 || index >= combo->count())
                return failure(QStringLiteral("%1 has no item %2")
                                   .arg(request["name"].toString())
                                   .arg(request["index"].toInt(-1)));
        }
        return {{}, {}, later(combo, [index](QComboBox *each) { hook::chooseItem(each, index); })};
    }

    Outcome keys(const QJsonObject &request) {
        const QKeySequence keys = QKeySequence::fromString(request["keys"].toString());
        if (keys.isEmpty())
            return failure(QStringLiteral("no keys in \"%1\"").arg(request["keys"].toString()));
        QWidget *target = nullptr;
        if (request.contains("name")) {
            const hook::Found found = usableWidget(request, false);
            if (!found.widget)
                return failure(found.error);
            target = found.widget;
        } else {
            const hook::Found found =
                hook::window(request["in"].toString().isEmpty() ? QStringLiteral("@active")
                                                                : request["in"].toString());
            if (!found.widget)
                return failure(found.error);
            if (const QString problem = hook::unusable(found.widget); !problem.isEmpty())
                return failure(problem);
            // The child that holds the window's focus, or would get it on activation; without one
            // the window itself takes the keys.
            target = found.widget->focusWidget() ? found.widget->focusWidget() : found.widget;
        }
        return {{}, {}, later(target, [keys](QWidget *each) { hook::pressKeys(each, keys); })};
    }
};

TestHook::TestHook(std::unique_ptr<Server> server) : mServer(std::move(server)) {}

// The sockets are cut off first: a disconnected signal during the teardown would otherwise call
// handlers that use the server and the list being destroyed.
TestHook::~TestHook() {
    for (const auto &connection : mServer->connections)
        if (connection->socket)
            connection->socket->disconnect(&mServer->server);
    mServer->connections.clear();
    mServer->server.close();
}

const std::filesystem::path &TestHook::path() const {
    return mServer->path;
}

std::string TestHook::folderProblem(const std::filesystem::path &folder) {
    if (!folder.is_absolute())
        return "the folder " + folder.string() + " is not an absolute path";
    struct stat status {};
    // lstat() does not follow links, so a symbolic link to a folder fails the directory test
    // below.
    if (lstat(folder.c_str(), &status) != 0)
        return "the folder " + folder.string() + " does not exist";
    if (!S_ISDIR(status.st_mode))
        return folder.string() + " is not a folder";
    if (status.st_uid != geteuid())
        return "the folder " + folder.string() + " is not the user's own";
    // Mode 0700 passes; 0750 is refused for its group bits.
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return "the folder " + folder.string() + " is open to others";
    return {};
}

std::filesystem::path TestHook::socketPath(const std::filesystem::path &folder,
                                           const std::string &program, long pid) {
    // The folder "/run/hook", program "demo" and pid 42 give "/run/hook/demo-42".
    return folder / (program + "-" + std::to_string(pid));
}

std::unique_ptr<TestHook> TestHook::enable(TestHookState state) {
    const char *value = std::getenv(kVariable);
    if (!value || !*value)
        return nullptr;
    const std::filesystem::path folder = value;
    auto refuse = [](const std::string &why) {
        std::fprintf(stderr, "%s refused: %s\n", kVariable, why.c_str());
        return nullptr;
    };
    if (const std::string problem = folderProblem(folder); !problem.empty())
        return refuse(problem);
    const std::string program = platform::programInfo().name;
    auto server = std::make_unique<Server>();
    server->state = std::move(state);
    server->path = socketPath(folder, program.empty() ? "program" : program, getpid());
    // The array must also hold the closing null: of 108 bytes, as on Linux, 107 are left for the
    // path.
    if (server->path.string().size() >= sizeof(sockaddr_un{}.sun_path))
        return refuse("the socket path " + server->path.string() + " is too long");
    struct stat existing {};
    // Whatever has the name counts, even a dangling link or a socket left behind by an ended
    // process; it is not removed.
    if (lstat(server->path.c_str(), &existing) == 0)
        return refuse(server->path.string() + " exists already");
    // Has to be set before listen() to take effect.
    server->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->server.listen(QString::fromStdString(server->path.string())))
        return refuse("cannot listen on " + server->path.string() + ": " +
                      server->server.errorString().toStdString());
    chmod(server->path.c_str(), S_IRUSR | S_IWUSR);
    // Stays valid after the move below, which hands over the pointer and leaves the Server where
    // it is.
    Server *raw = server.get();
    QObject::connect(&raw->server, &QLocalServer::newConnection, &raw->server,
                     [raw] { raw->accept(); });
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<TestHook>(new TestHook(std::move(server)));
}

} // namespace ui
