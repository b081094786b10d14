// A private Xvfb display for tests that need real X11 windows: started on a free display
// number, made the process's DISPLAY, and ended with the object.
#pragma once

#include <string>
#include <sys/types.h>

namespace tarnel::test {

class XvfbDisplay {
  public:
    // name() is empty when Xvfb could not start.
    explicit XvfbDisplay(const std::string &screen = "1280x1024x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":N", or empty when Xvfb did not start.
    const std::string &name() const { return m_name; }

  private:
    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace tarnel::test
