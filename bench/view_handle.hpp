// view_handle.hpp: a view of either build of the library (untracked_bench.cpp) behind the
// same virtual calls, so that one benchmark can time both builds' applies side by side,
// each through exactly the same kind of call.
#pragma once

#include <memory>
#include <string_view>

namespace link_bench {

class ViewHandle {
 public:
  ViewHandle() = default;
  ViewHandle(const ViewHandle&) = delete;
  ViewHandle& operator=(const ViewHandle&) = delete;
  virtual ~ViewHandle() = default;

  // True when the snapshot was merged or replaced the rows.
  virtual bool apply_snapshot(std::string_view text) = 0;
  // True when the delta was Applied.
  virtual bool apply_delta(std::string_view text) = 0;
};

// The view of the library (digest_bench.cpp), and of its build that keeps no consistency
// answer (untracked_bench.cpp).
[[nodiscard]] std::unique_ptr<ViewHandle> tracked_view();
[[nodiscard]] std::unique_ptr<ViewHandle> untracked_view();

// How a library build's view is handed out: included by both, instantiated for each.
template <class View>
class ViewOf final : public ViewHandle {
 public:
  bool apply_snapshot(std::string_view text) override {
    return view_.apply_snapshot(text).has_value();
  }
  bool apply_delta(std::string_view text) override {
    const auto outcome = view_.apply_delta(text);
    return outcome && *outcome == decltype(view_.apply_delta(text))::value_type::Applied;
  }

 private:
  View view_;
};

}  // namespace link_bench
