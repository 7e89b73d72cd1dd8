// The headless screen: frames render to memory; tests inject input and read pixels.
#pragma once
#include "display/display.h"

#include <vector>

namespace plat::display {

class HeadlessBackend : public Backend {
 public:
  virtual void Inject(const InputEvent& ev) = 0;          // queued, delivered by Drain
  virtual std::vector<uint32_t> Pixels() const = 0;       // last presented frame
  virtual bool WritePng(const std::string& path) const = 0;
  // What the desktop was told, for tests.
  virtual std::u16string Title() const = 0;
  virtual std::u16string ClassName() const = 0;
  virtual int IconWidth() const = 0;
  virtual int Raises() const = 0;
  virtual ImeSpot Spot() const = 0;  // where an input method would draw
};

// The current backend as headless, or nullptr when it is another kind.
HeadlessBackend* Headless();

}  // namespace plat::display
