#pragma once

// The desktop's workspace service: open a web address or a file with the
// user's default application, show a file in the file browser, start a
// program. Every start hands the program an argument vector; nothing goes
// through a shell, so names with blanks, quotes, ';', '$' or brackets reach
// the started program as they are.
//
// Main thread. Each call answers whether the request could be handed on (a
// started opener or program, or a file browser that took the request); what
// the started program then does is its own affair. Nothing waits for a
// started program, and it outlives the caller.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    // An absolute address with a scheme ("https://..."); anything else opens
    // nothing and answers false.
    virtual bool openURL(const std::string &address) = 0;
    // The file or folder with its default application (a relative path is
    // taken from the current folder).
    virtual bool openFile(const std::filesystem::path &file) = 0;
    // The file browser shows the file selected; when no file browser takes
    // the request, its folder is opened instead.
    virtual bool showInFileBrowser(const std::filesystem::path &file) = 0;
    // Starts the program with these arguments (after its own name), detached
    // from the caller, with the caller's environment.
    virtual bool launchProgram(const std::filesystem::path &program,
                               const std::vector<std::string> &arguments) = 0;
};

// The desktop's own services: the opener program (xdg-open by default,
// looked up on PATH) for addresses and files, and the file browser's
// org.freedesktop.FileManager1.ShowItems on the session bus.
class DesktopWorkspace final : public Workspace {
public:
    explicit DesktopWorkspace(std::filesystem::path opener = "xdg-open");
    ~DesktopWorkspace() override;
    DesktopWorkspace(const DesktopWorkspace &) = delete;
    DesktopWorkspace &operator=(const DesktopWorkspace &) = delete;

    bool openURL(const std::string &address) override;
    bool openFile(const std::filesystem::path &file) override;
    bool showInFileBrowser(const std::filesystem::path &file) override;
    bool launchProgram(const std::filesystem::path &program,
                       const std::vector<std::string> &arguments) override;

private:
    struct SessionBus;
    std::filesystem::path mOpener;
    std::unique_ptr<SessionBus> mBus; // connected on first use
};

// True for an absolute address with a scheme, as openURL() takes it.
bool isOpenableAddress(const std::string &address);

// The process's workspace: the installed one, else a DesktopWorkspace made on
// first use and never destroyed.
Workspace &workspace();
// nullptr restores the default. The object must outlive its installation.
void setWorkspace(Workspace *workspace);

} // namespace platform
