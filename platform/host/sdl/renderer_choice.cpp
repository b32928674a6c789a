// The choice of SDL renderer from the facts at hand (renderer_choice.h).
#include "platform/host/sdl/renderer_choice.h"

#include <cstring>
#include <strings.h>

renderer_plan plan_renderer(const renderer_facts &facts) {
    if (facts.driver_named)
        return renderer_plan::default_first;
    if (facts.software_gl)
        return renderer_plan::software;
    // Without DRI an X server's OpenGL is Mesa drawing on the processor (Xvfb, Xvnc without a
    // GPU, Xephyr, a forwarded display). With it there may still be no GPU behind it, which
    // only the renderer made says; elsewhere (Wayland) that is the only way to know.
    if (facts.x11 && !facts.direct_rendering)
        return renderer_plan::software;
    return renderer_plan::default_first;
}

bool software_gl_asked(const char *value) {
    // As Mesa reads it: 1, y, yes or true, in any case.
    return value && (std::strcmp(value, "1") == 0 || strcasecmp(value, "y") == 0 ||
                     strcasecmp(value, "yes") == 0 || strcasecmp(value, "true") == 0);
}

bool rasterises_on_processor(const char *renderer_name, const char *gl_renderer) {
    if (!renderer_name)
        return false;
    if (std::strcmp(renderer_name, "software") == 0)
        return true;
    if (std::strncmp(renderer_name, "opengl", 6) != 0 || !gl_renderer)
        return false;
    return std::strstr(gl_renderer, "llvmpipe") || std::strstr(gl_renderer, "softpipe") ||
           std::strstr(gl_renderer, "swrast") || std::strstr(gl_renderer, "Software Rasterizer");
}
