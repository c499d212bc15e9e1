/*
 * Hands desktop requests to other programs. Opening an address or a file ends in launchProgram(),
 * which starts the opener detached and answers whether it started. Showing a file first asks the
 * file browser over the session bus and falls back to opening the folder. workspace() picks the
 * object behind all this on every call: the installed one if there is one, else a lasting default.
 */
#include "Platform/app/workspace.h"

#include "Platform/app/dbus_bus.h"

#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <atomic>

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 2000;

QString qtPath(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

// Works on the text of the path alone: in /home/me, "a/../b.txt" becomes "/home/me/b.txt", with no
// look at links or at whether the file exists. Should the current folder be unreadable, the path
// stays as given, only normalized.
std::filesystem::path absolutePath(const std::filesystem::path &path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

} // namespace

// "index.html" parses as a valid URL but is relative, so it is refused; strict mode also turns
// down malformed text instead of repairing it.
bool isOpenableAddress(const std::string &address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && !url.scheme().isEmpty();
}

struct DesktopWorkspace::SessionBus {
    PrivateBusConnection bus{QDBusConnection::SessionBus, "workspace"};
};

DesktopWorkspace::DesktopWorkspace(std::filesystem::path opener)
    : mOpener(std::move(opener)), mBus(std::make_unique<SessionBus>()) {}

DesktopWorkspace::~DesktopWorkspace() = default;

bool DesktopWorkspace::openURL(const std::string &address) {
    if (!isOpenableAddress(address))
        return false;
    // The address as it was given: its scheme comes first, so the opener
    // never takes it for an option.
    return launchProgram(mOpener, {address});
}

bool DesktopWorkspace::openFile(const std::filesystem::path &file) {
    if (file.empty())
        return false;
    // Absolute, so that it starts with '/' and is never read as an option.
    return launchProgram(mOpener, {absolutePath(file).string()});
}

bool DesktopWorkspace::showInFileBrowser(const std::filesystem::path &file) {
    if (file.empty())
        return false;
    const std::filesystem::path absolute = absolutePath(file);
    QDBusConnection bus = mBus->bus.connection();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // Percent-encoded, so that a name such as "a b#1" travels as "a%20b%231" and its '#' does
        // not begin a fragment.
        call << QStringList{QUrl::fromLocalFile(qtPath(absolute)).toString(QUrl::FullyEncoded)}
             << QString();
        // Blocks the caller for two seconds at most. An error reply or a timeout is no
        // ReplyMessage and leads to the folder below.
        if (bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return openFile(absolute.parent_path());
}

bool DesktopWorkspace::launchProgram(const std::filesystem::path &program,
                                     const std::vector<std::string> &arguments) {
    if (program.empty())
        return false;
    QStringList qtArguments;
    for (const std::string &argument : arguments)
        qtArguments << QString::fromStdString(argument);
    // Forks and executes the program itself, no shell between.
    return QProcess::startDetached(qtPath(program), qtArguments);
}

namespace {
std::atomic<Workspace *> gInstalledWorkspace{nullptr};
}

Workspace &workspace() {
    if (Workspace *installed = gInstalledWorkspace.load(std::memory_order_acquire))
        return *installed;
    // Never destroyed: at exit the D-Bus layer may already be gone.
    static DesktopWorkspace *desktop = new DesktopWorkspace;
    return *desktop;
}

void setWorkspace(Workspace *workspace) {
    gInstalledWorkspace.store(workspace, std::memory_order_release);
}

} // namespace platform
