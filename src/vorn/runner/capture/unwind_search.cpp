#include "vorn/runner/capture/unwind_search.h"

#include "vorn/runner/capture/failure.h"

#include <cstring>
#include <cxxabi.h>
#include <typeinfo>
#include <unwind.h>

// The C++ personality routine, by the name the C++ ABI gives it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exception_class,
                                                    _Unwind_Exception* exception,
                                                    _Unwind_Context* context);

namespace vorn::runner {

namespace {

// The members of the C++ ABI's exception header that the personality routine fills in when its
// search finds a frame that acts on the exception; the unwind header follows them and ends where
// the exception object starts.
struct FoundHandler {
  int handler_switch_value;
  const unsigned char* action_record;
  const unsigned char* language_specific_data;
  _Unwind_Ptr landing_pad;
  void* adjusted_pointer;
};

struct Search {
  _Unwind_Exception* exception = nullptr;
  bool terminates = false;
};

_Unwind_Reason_Code search_frame(_Unwind_Context* context, void* raw) {
  Search& search = *static_cast<Search*>(raw);
  if (_Unwind_GetLanguageSpecificData(context) == nullptr) {
    return _URC_NO_REASON; // nothing happens in this frame when an exception passes
  }
  if (__gxx_personality_v0(1, _UA_SEARCH_PHASE, search.exception->exception_class, search.exception,
                           context) != _URC_HANDLER_FOUND) {
    return _URC_NO_REASON; // no handler here, at most a cleanup
  }
  const auto* found = reinterpret_cast<const FoundHandler*>(
      reinterpret_cast<const unsigned char*>(search.exception) - sizeof(FoundHandler));
  // A handler has an action and a landing pad; the frame that calls std::terminate has neither.
  search.terminates = found->action_record == nullptr && found->landing_pad == 0;
  return _URC_END_OF_STACK;
}

} // namespace

bool raising_would_terminate() {
  // An exception object of the failure report's type that is never constructed: the search
  // matches handlers by type only, and FailureSignal has no virtual base to look up through it.
  void* object = abi::__cxa_allocate_exception(sizeof(FailureSignal));
  std::memset(object, 0, sizeof(FailureSignal));
  abi::__cxa_init_primary_exception(object, const_cast<std::type_info*>(&typeid(FailureSignal)),
                                    nullptr);
  Search search;
  search.exception = static_cast<_Unwind_Exception*>(object) - 1;
  _Unwind_Backtrace(search_frame, &search);
  abi::__cxa_free_exception(object);
  return search.terminates;
}

} // namespace vorn::runner
