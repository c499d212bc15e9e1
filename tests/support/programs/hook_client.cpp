/*
 * Speaks the test hook's protocol over a Unix stream socket: one compact JSON object per line out,
 * one line back. Every command ends up in request(), which numbers it, sends it, waits in
 * readLine() for the answer and checks that the numbers match. The calls above it only build the
 * request object and turn the answer into plain structs or an AssertionResult. Failures travel
 * through mLastError, which a successful request clears. The waits are loops over these single
 * requests, so they stop as soon as the connection is gone.
 */
#include "tests/support/programs/hook_client.h"

#include "tests/support/screens.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A missing or non-string value gives an empty string, so callers cannot tell an absent field from
// an empty one.
std::string utf8(const QJsonValue &value) {
    return value.toString().toStdString();
}

// Gives an empty list when the value is missing or not an array.
std::vector<std::string> texts(const QJsonValue &value) {
    std::vector<std::string> result;
    for (const QJsonValue &each : value.toArray())
        result.push_back(utf8(each));
    return result;
}

// An empty name or window is left out of the request rather than sent as an empty string.
QJsonObject named(const char *command, const std::string &name, const std::string &in) {
    QJsonObject request{{"command", command}};
    if (!name.empty())
        request["name"] = QString::fromStdString(name);
    if (!in.empty())
        request["in"] = QString::fromStdString(in);
    return request;
}

AlertState alertState(const QJsonObject &alert) {
    return {utf8(alert["text"]), utf8(alert["informativeText"]), texts(alert["buttons"])};
}

// The flags print as 0 or 1, since std::to_string promotes a bool to int.
std::string describe(const WidgetState &state) {
    return state.name + " (" + state.className + ") text \"" + state.text + "\" enabled " +
           std::to_string(state.enabled) + " visible " + std::to_string(state.visible) +
           " checked " + std::to_string(state.checked);
}

} // namespace

// Fields the hook leaves out do not fail here: they become empty strings, false, 0 or empty lists,
// and -1 for the index.
WidgetState widgetState(const QJsonObject &description) {
    WidgetState state;
    state.name = utf8(description["name"]);
    state.className = utf8(description["class"]);
    state.text = utf8(description["text"]);
    state.toolTip = utf8(description["toolTip"]);
    state.window = utf8(description["window"]);
    // Only a JSON number sets the value, so a widget without one stays distinct from a widget
    // whose value is 0.
    if (description["value"].isDouble())
        state.value = description["value"].toDouble();
    state.checkable = description["checkable"].toBool();
    state.checked = description["checked"].toBool();
    state.enabled = description["enabled"].toBool();
    state.visible = description["visible"].toBool();
    const QJsonObject geometry = description["geometry"].toObject();
    state.x = geometry["x"].toInt();
    state.y = geometry["y"].toInt();
    state.width = geometry["width"].toInt();
    state.height = geometry["height"].toInt();
    state.items = texts(description["items"]);
    state.index = description["index"].toInt(-1);
    for (const QJsonValue &row : description["rows"].toArray())
        state.rows.push_back(texts(row));
    state.title = utf8(description["title"]);
    state.modal = description["modal"].toBool();
    state.active = description["active"].toBool();
    return state;
}

HookClient::~HookClient() {
    disconnect();
}

// Drops any earlier connection first, even if the new one then fails. A path that is too long
// fails at once, as trying again could not help.
bool HookClient::connect(const std::filesystem::path &socket, Limit limit) {
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with the 108 bytes Linux gives sun_path, 107
    // characters is the longest that passes. This check is what keeps the strcpy below within the
    // array.
    if (socket.string().size() >= sizeof address.sun_path) {
        mLastError = "socket path too long: " + socket.string();
        return false;
    }
    std::strcpy(address.sun_path, socket.c_str());
    const auto end = Clock::now() + limit;
    for (;;) {
        // Each attempt takes a fresh socket, because a socket's state after a failed connect is
        // not dependable. SOCK_CLOEXEC keeps the descriptor out of programs the test starts later.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            mSocket = fd;
            // Bytes left from an earlier connection would otherwise be read as the first answer on
            // this one.
            mReceived.clear();
            return true;
        }
        mLastError = "cannot connect to " + socket.string() + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        // The limit is tested after the attempt, so even a limit of zero tries once.
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// May be called repeatedly. The -1 is what connected() and request() test, and it keeps a
// descriptor from being closed twice.
void HookClient::disconnect() {
    if (mSocket >= 0)
        ::close(mSocket);
    mSocket = -1;
}

// Returns the next line without its newline, waiting for more bytes only when the buffer holds no
// full line. On failure it leaves the socket open; request() closes it.
std::optional<std::string> HookClient::readLine(Limit limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        // One recv may bring part of a line or more than one. With "a\nb" buffered this returns
        // "a" and keeps "b" for the next call.
        if (const auto newline = mReceived.find('\n'); newline != std::string::npos) {
            std::string line = mReceived.substr(0, newline);
            mReceived.erase(0, newline + 1);
            return line;
        }
        // The time left is worked out anew on each round, so bytes that trickle in do not extend
        // the limit. The cast rounds down, so less than a whole millisecond counts as none.
        const auto left = std::chrono::duration_cast<Limit>(end - Clock::now());
        if (left.count() <= 0) {
            mLastError = "no answer within " + std::to_string(limit.count()) + " ms";
            return std::nullopt;
        }
        pollfd wait{mSocket, POLLIN, 0};
        // An interrupted poll is no failure: revents is still 0 then, so the check below starts
        // another round.
        if (poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            mLastError = std::string("poll: ") + std::strerror(errno);
            return std::nullopt;
        }
        // Hang-up and error go on to recv as well, which returns the data still queued or tells
        // the reason for the end.
        if (!(wait.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char chunk[65536];
        const ssize_t count = ::recv(mSocket, chunk, sizeof chunk, 0);
        if (count <= 0) {
            mLastError = count == 0 ? "the program closed the connection"
                                    : std::string("recv: ") + std::strerror(errno);
            return std::nullopt;
        }
        mReceived.append(chunk, static_cast<std::size_t>(count));
    }
}

// Sends one request and blocks until its answer. Transport failures and mismatched answers close
// the connection; an error reported by the hook itself leaves it open, so that a caller can ask
// again.
std::optional<QJsonObject> HookClient::request(QJsonObject request, Limit limit) {
    if (mSocket < 0) {
        mLastError = "not connected";
        return std::nullopt;
    }
    // Numbers start at 1 and are not reset by a new connection, so no two requests of one client
    // share a number.
    const long id = mNextId++;
    request["id"] = static_cast<qint64>(id);
    // Compact JSON contains no raw newline, as those inside strings are escaped, so the one added
    // here marks the end of the request.
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // send may take only part of the line, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    for (qsizetype sent = 0; sent < line.size();) {
        const ssize_t count = ::send(mSocket, line.constData() + sent,
                                     static_cast<std::size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (count < 0) {
            mLastError = std::string("send: ") + std::strerror(errno);
            disconnect();
            return std::nullopt;
        }
        sent += count;
    }
    const std::optional<std::string> answerLine = readLine(limit);
    if (!answerLine) {
        disconnect(); // a late answer would answer the next request
        return std::nullopt;
    }
    const QJsonObject answer =
        QJsonDocument::fromJson(QByteArray::fromStdString(*answerLine)).object();
    // A line that is not a JSON object parses to an empty one, whose id reads as 0. No request has
    // that number, so such a line is rejected here too.
    if (answer["id"].toInteger() != id) {
        mLastError = "an answer out of turn: " + *answerLine;
        disconnect();
        return std::nullopt;
    }
    // The answer belongs to this request, so the stream is still in step and the connection can be
    // kept.
    if (!answer["ok"].toBool()) {
        mLastError = utf8(answer["error"]);
        return std::nullopt;
    }
    mLastError.clear();
    return answer;
}

// The description for the failure message is taken before the request is moved away.
testing::AssertionResult HookClient::act(QJsonObject request) {
    const std::string what = utf8(request.value("command")) + " " + utf8(request.value("name"));
    if (this->request(std::move(request)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << ": " << mLastError;
}

std::optional<std::pair<std::string, long>> HookClient::hello() {
    const std::optional<QJsonObject> answer = request({{"command", "hello"}});
    if (!answer)
        return std::nullopt;
    return std::make_pair(utf8((*answer)["program"]),
                          static_cast<long>((*answer)["pid"].toInteger()));
}

// The list is also empty when the request fails; lastError() tells the two apart.
std::vector<WidgetState> HookClient::windows() {
    std::vector<WidgetState> result;
    if (const std::optional<QJsonObject> answer = request({{"command", "windows"}}))
        for (const QJsonValue &window : (*answer)["windows"].toArray())
            result.push_back(widgetState(window.toObject()));
    return result;
}

std::optional<WidgetState> HookClient::find(const std::string &name, const std::string &in) {
    const std::optional<QJsonObject> answer = request(named("find", name, in));
    if (!answer)
        return std::nullopt;
    return widgetState((*answer)["widget"].toObject());
}

std::string HookClient::text(const std::string &name, const std::string &in) {
    const std::optional<WidgetState> found = find(name, in);
    return found ? found->text : std::string();
}

// Repeats find() every 50 ms. The limit is tested only between requests, and each find() may wait
// for its own answer limit, so the call can take longer than the limit given.
std::optional<WidgetState>
HookClient::waitFor(const std::string &name, const std::function<bool(const WidgetState &)> &holds,
                    Limit limit, const std::string &in) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const std::optional<WidgetState> found = find(name, in);
        if (found && holds(*found))
            return found;
        // A successful find() has cleared the error, so the last state seen takes its place. When
        // the widget was not found, the error from find() stays.
        if (found)
            mLastError = "still " + describe(*found);
        if (!connected() || Clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

testing::AssertionResult HookClient::click(const std::string &name, const std::string &in) {
    return act(named("click", name, in));
}

testing::AssertionResult HookClient::trigger(const std::string &name, const std::string &in) {
    return act(named("trigger", name, in));
}

testing::AssertionResult HookClient::type(const std::string &name, const std::string &text,
                                          const std::string &in) {
    QJsonObject request = named("type", name, in);
    request["text"] = QString::fromStdString(text);
    return act(request);
}

testing::AssertionResult HookClient::setValue(const std::string &name, int value,
                                              const std::string &in) {
    QJsonObject request = named("setValue", name, in);
    request["value"] = value;
    return act(request);
}

testing::AssertionResult HookClient::choose(const std::string &name, int index,
                                            const std::string &in) {
    QJsonObject request = named("choose", name, in);
    request["index"] = index;
    return act(request);
}

// Sends the same command as choose(), but picks the entry by "item" text instead of "index".
testing::AssertionResult HookClient::chooseItem(const std::string &name, const std::string &item,
                                                const std::string &in) {
    QJsonObject request = named("choose", name, in);
    request["item"] = QString::fromStdString(item);
    return act(request);
}

testing::AssertionResult HookClient::keys(const std::string &keys, const std::string &name,
                                          const std::string &in) {
    QJsonObject request = named("keys", name, in);
    request["keys"] = QString::fromStdString(keys);
    return act(request);
}

testing::AssertionResult HookClient::close(const std::string &in) {
    return act(named("close", {}, in));
}

std::optional<AlertState> HookClient::alert() {
    const std::optional<QJsonObject> answer = request({{"command", "alert"}});
    if (!answer)
        return std::nullopt;
    return alertState((*answer)["alert"].toObject());
}

// Any successful answer to alert() ends the wait, so this relies on the hook answering with an
// error while no alert is open.
std::optional<AlertState> HookClient::waitForAlert(Limit limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (std::optional<AlertState> open = alert())
            return open;
        if (!connected() || Clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

std::optional<AlertState> HookClient::answerAlert(bool ok) {
    const std::optional<QJsonObject> answer =
        request({{"command", "answerAlert"}, {"answer", ok ? "ok" : "cancel"}});
    if (!answer)
        return std::nullopt;
    return alertState((*answer)["alert"].toObject());
}

// The picture travels as base64 text inside the JSON answer and is decoded to raw bytes here.
std::optional<std::string> HookClient::png(const std::string &name, const std::string &in) {
    const std::optional<QJsonObject> answer = request(named("grab", name, in));
    if (!answer)
        return std::nullopt;
    return QByteArray::fromBase64((*answer)["png"].toString().toLatin1()).toStdString();
}

// The file is opened only once the picture has arrived, so a failed grab leaves an earlier
// screenshot in place.
testing::AssertionResult HookClient::saveScreenshot(const std::string &screenshot,
                                                    const std::string &name,
                                                    const std::string &in) {
    const std::optional<std::string> picture = png(name, in);
    if (!picture)
        return testing::AssertionFailure() << "grab " << name << in << ": " << mLastError;
    std::ofstream(screenshotPath(screenshot), std::ios::binary) << *picture;
    return testing::AssertionSuccess();
}

// Fetches all published values and picks one here. A value that is not a string counts as not
// published.
std::optional<std::string> HookClient::state(const std::string &key) {
    const std::optional<QJsonObject> answer = request({{"command", "state"}});
    if (!answer)
        return std::nullopt;
    const QJsonValue value = (*answer)["state"].toObject()[QString::fromStdString(key)];
    if (!value.isString()) {
        mLastError = "the program publishes no " + key;
        return std::nullopt;
    }
    return utf8(value);
}

bool HookClient::waitForState(const std::string &key, const std::string &value, Limit limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const std::optional<std::string> now = state(key);
        // An empty optional never equals a string, so a failed lookup does not match even when the
        // awaited value is "".
        if (now == value)
            return true;
        if (now)
            mLastError = key + " is still " + *now;
        if (!connected() || Clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace testing_support
