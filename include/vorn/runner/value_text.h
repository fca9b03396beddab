#pragma once

namespace vorn::runner {

// The text that a check's report shows for a value of type Value, chosen by the user.
// Specialise it for your type, where the type is declared, with a static member
//
//   template <> struct vorn::runner::ValueText<Money> {
//     static std::string text(const Money& money);
//   };
//
// It wins over the type's operator<< and over the runner's own texts, also for the elements of
// containers and the members of pairs, tuples and optionals. Declare it in the header that
// declares the type, so that every translation unit that uses the type sees the same text (a
// specialisation that some uses of the type do not see makes the program ill-formed).
template <class Value> struct ValueText {};

} // namespace vorn::runner
