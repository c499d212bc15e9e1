/*
 * Chooses the default OpenGL surface format, probes what the display's driver really gives, and
 * pins driver modules in memory. The probe's context sets no format of its own and so takes the
 * default one, which is why the default has to be set before it. Pinning finds only modules that
 * are already mapped, so it has to follow the first use of OpenGL.
 */
#include "Tavrel/AV/GLSupport.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// The fixed-function calls and rectangle textures of the preview are all in
// OpenGL 2.1 with the compatibility profile; drivers give their newest
// compatible version.
constexpr int kMajorVersion = 2;
constexpr int kMinorVersion = 1;

// Lets a check store its text and return false in one statement; with a null reason the text is
// dropped.
bool fail(std::string *reason, const std::string &text) {
    if (reason)
        *reason = text;
    return false;
}

} // namespace

void RKUseCompatibilityProfileByDefault() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(kMajorVersion, kMinorVersion);
    QSurfaceFormat::setDefaultFormat(format);
}

bool RKOpenGLIsAvailable(std::string *reason) {
    const std::string platform = QGuiApplication::platformName().toStdString();
    const std::string remedy = " The live picture needs OpenGL: start the program on a desktop "
                               "whose graphics driver provides OpenGL 2.1 or later.";
    QOpenGLContext context;
    if (!context.create())
        return fail(reason, "No OpenGL context can be made on this display (platform \"" +
                                platform + "\")." + remedy);
    QOffscreenSurface surface;
    // The surface takes the format the context really got, which may differ from the requested
    // one; makeCurrent needs the two to be compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return fail(reason, "The OpenGL context of this display cannot be used (platform \"" +
                                platform + "\")." + remedy);
    const QSurfaceFormat format = context.format();
    // Tests against the core profile, not for the compatibility one: a context below OpenGL 3.2
    // reports no profile at all, yet has the fixed-function calls.
    const bool fixedFunction = format.profile() != QSurfaceFormat::CoreProfile;
    // Extensions can be queried only while the context is current, hence before doneCurrent. The
    // pair compares major first: 4.0 passes without an extension, 2.1 needs one.
    const bool rectangleTextures = context.hasExtension("GL_ARB_texture_rectangle") ||
                                   context.hasExtension("GL_EXT_texture_rectangle") ||
                                   format.version() >= qMakePair(3, 1);
    context.doneCurrent();
    if (!fixedFunction)
        return fail(reason, "The OpenGL driver of this display offers only the core profile, "
                            "without the fixed-function drawing the preview uses." +
                                remedy);
    if (!rectangleTextures)
        return fail(reason, "The OpenGL driver of this display has no rectangle textures "
                            "(OpenGL " +
                                std::to_string(format.majorVersion()) + "." +
                                std::to_string(format.minorVersion()) + ")." + remedy);
    if (reason)
        reason->clear();
    return true;
}

void RKKeepGLDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            // RTLD_NOLOAD loads nothing new and only finds the mapped module, to which
            // RTLD_NODELETE is then added.
            if (name && std::strstr(name, "_dri.so"))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
