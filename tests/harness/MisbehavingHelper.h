#pragma once
// SDK helpers that break the channel's rules, for the tests of what Quillet
// does with them. The test names one in QUILLET_TEST_HELPER_MISBEHAVES; the
// helper reads the first request as a real one would, then:
//
//   garbage      writes a message of a kind nobody sends
//   oversized    announces a body of a gigabyte
//   wrong-kind   answers with a request, a kind only Quillet sends
//   bad-answer   answers that it opened the recording without connecting
//   short-answer answers with a body one byte short
//   silent-flood sends reports that never say more is done, for ever
//   exit         ends without an answer
//
// and, but for exit, then waits for ever: Quillet must end it. Without the
// variable the helper is the real one.
namespace testing_support {

constexpr wchar_t kHelperMisbehaviourVariable[] = L"QUILLET_TEST_HELPER_MISBEHAVES";

int RunTestSdkHelper();

}  // namespace testing_support
