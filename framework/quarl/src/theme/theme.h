// The per-thread colour-blending switch: true (blend sRGB-encoded values) on every new thread.
#pragma once

namespace quarl::theme {

inline thread_local bool SRGB = true;

// Puts back the flag's earlier value when dropped; scopes nest.
class [[nodiscard]] Scope {
 public:
  explicit Scope(bool previous) : previous_(previous) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { SRGB = previous_; }

 private:
  bool previous_;
};

inline Scope scope(bool srgb) {
  const bool previous = SRGB;
  SRGB = srgb;
  return Scope(previous);
}

inline bool blends_srgb() { return SRGB; }

}  // namespace quarl::theme
