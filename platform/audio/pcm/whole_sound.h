#pragma once
// A sound decoded whole and kept where it was decoded, for an output that plays it there
// instead of pulling it through the core's fill callback: the browser's decoder
// (mp3/browser.cpp) leaves a file's sound in the page as an AudioBuffer, and the Web Audio
// output (outputs/webaudio.cpp) plays that buffer and says how much of it has been heard. The
// decoder makes it and owns it (and lets the page go of it); the core hands it to the output.
class whole_sound {
  public:
    explicit whole_sound(int page_buffer) : page_buffer_(page_buffer) {}
    virtual ~whole_sound() = default;
    whole_sound(const whole_sound &) = delete;
    whole_sound &operator=(const whole_sound &) = delete;

    // The page's number for its buffer, by which the page's output plays it.
    int page_buffer() const { return page_buffer_; }

  private:
    int page_buffer_;
};
