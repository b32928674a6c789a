#pragma once
// Which of SDL's renderers a window gets, decided from facts that cost next to nothing to
// learn, before a renderer is made: making an OpenGL renderer only to find that it rasterises
// on the processor loads Mesa's llvmpipe and compiles its shaders, some 0.3 s before the
// first picture. On the processor, SDL's software renderer shows the picture for less.

// What the window system and the environment say before any renderer is made.
struct renderer_facts {
    bool x11;              // the window is on an X server
    bool direct_rendering; // that server offers DRI3 or DRI2: a GPU's driver can draw for OpenGL
    bool software_gl;      // LIBGL_ALWAYS_SOFTWARE asks Mesa to rasterise on the processor
    bool driver_named;     // SDL_RENDER_DRIVER names a renderer: the viewer's choice stands
};

enum class renderer_plan {
    software,      // SDL's software renderer first: OpenGL could only rasterise on the processor
    default_first, // SDL's default renderer, given up afterwards where it draws on the processor
};

renderer_plan plan_renderer(const renderer_facts &facts);

// Whether LIBGL_ALWAYS_SOFTWARE's value (null when unset) turns Mesa's software path on.
bool software_gl_asked(const char *value);

// Whether a renderer that SDL made draws on the processor: SDL's software renderer, or OpenGL
// on Mesa's llvmpipe, softpipe or swrast (`gl_renderer`: OpenGL's GL_RENDERER string, null
// where the renderer is not OpenGL's or does not say).
bool rasterises_on_processor(const char *renderer_name, const char *gl_renderer);
