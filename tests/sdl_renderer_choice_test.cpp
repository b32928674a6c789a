// The SDL host's choice of renderer: from what the window system and the environment say
// before any renderer is made, and from what a renderer made says of itself.
#include "platform/host/sdl/renderer_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Going by the cases, a named driver always gives default_first. Otherwise, software GL being
// asked for, or an X server without direct rendering, gives software. Everything else, Wayland
// included, tries the default renderer first.
TEST(RendererChoice, SoftwareWhereOpenGLCanOnlyDrawOnTheProcessor) {
    struct plan_case {
        const char *what;
        renderer_facts facts;
        renderer_plan want;
    };
    using enum renderer_plan;
    const plan_case cases[] = {
        // x11, direct_rendering, software_gl, driver_named
        {"X server with DRI3 or DRI2 (a GPU's driver)", {true, true, false, false}, default_first},
        {"X server without DRI (Xvfb, Xvnc, forwarded)", {true, false, false, false}, software},
        {"LIBGL_ALWAYS_SOFTWARE on a GPU's X server", {true, true, true, false}, software},
        {"LIBGL_ALWAYS_SOFTWARE on Wayland", {false, false, true, false}, software},
        {"Wayland: only a renderer made can tell", {false, false, false, false}, default_first},
        {"SDL_RENDER_DRIVER without DRI", {true, false, false, true}, default_first},
        {"SDL_RENDER_DRIVER with LIBGL_ALWAYS_SOFTWARE", {true, true, true, true}, default_first},
    };
    for (const plan_case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plan_renderer(c.facts), c.want);
    }
}

// Unset, empty, "0", "false" and "no" read as not asked; "1", "true" in either case, "yes" and "Y"
// read as asked.
TEST(RendererChoice, LibglAlwaysSoftwareIsReadAsMesaReadsIt) {
    struct env_case {
        const char *value;
        bool want;
    };
    const env_case cases[] = {
        {nullptr, false}, {"", false},    {"0", false},   {"false", false}, {"no", false},
        {"1", true},      {"true", true}, {"TRUE", true}, {"yes", true},    {"Y", true},
    };
    for (const env_case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(software_gl_asked(c.value), c.want);
    }
}

// The "software" renderer counts whatever its GL string says. An OpenGL or OpenGL ES renderer
// counts when its string is one of the processor rasterisers listed, but not when a GPU's string
// merely mentions LLVM. A missing string or a non-OpenGL renderer counts as a GPU.
TEST(RendererChoice, ARendererMadeSaysWhetherItDrawsOnTheProcessor) {
    struct made_case {
        const char *name;
        const char *gl_renderer;
        bool want;
    };
    const made_case cases[] = {
        {"software", nullptr, true},
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"opengles2", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"opengl", "softpipe", true},
        {"opengl", "Software Rasterizer", true},
        {"opengl", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"opengl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"opengl", nullptr, false},        // it does not say: kept, as a GPU's
        {"direct3d11", "llvmpipe", false}, // only OpenGL's string is asked
    };
    for (const made_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.gl_renderer ? c.gl_renderer : "(none)"));
        EXPECT_EQ(rasterises_on_processor(c.name, c.gl_renderer), c.want);
    }
}

} // namespace
