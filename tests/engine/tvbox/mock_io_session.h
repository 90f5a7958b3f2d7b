/*
 * Gives tests a duv::IoSession that has no socket behind it and whose methods are gmock mocks. A
 * test sets expectations and return values with EXPECT_CALL or ON_CALL and passes the object to
 * the code that wants a session. Calls left without an action return gmock's default, which is
 * false, 0 or null, so a test that needs a send to succeed has to say so. The override marks make
 * the compiler reject a mock whose signature no longer matches the interface.
 */
#pragma once

#include <gmock/gmock.h>

#include "engine/io/io_session.h"

namespace tvboxremote::testing {

// A session the engine never made: tests hand it to code that takes a session and check
// what that code asks of it. Its id routes to no manager, so closing it through the
// engine touches no real session.
class MockIoSession : public duv::IoSession {
 public:
  // Set with ON_CALL, so it fixes the answer without expecting a call. A test can still override
  // it; without it gmock would answer 0.
  MockIoSession() { ON_CALL(*this, GetId()).WillByDefault(::testing::Return(duv::IO_INVALID_VALUE)); }
  ~MockIoSession() override = default;

  MOCK_METHOD(uint32_t, GetId, (), (override));
  MOCK_METHOD(uint32_t, GetType, (), (override));
  MOCK_METHOD(bool, IsType2Or3, (), (override));
  MOCK_METHOD(uint8_t, GetFraming, (), (override));
  MOCK_METHOD(uint8_t, GetUserHandlerIndex, (), (override));
  MOCK_METHOD(void, SetUserHandlerIndex, (uint8_t), (override));
  MOCK_METHOD(bool, Listen, (int), (override));
  MOCK_METHOD(bool, Connect, (const char*, unsigned short, unsigned, unsigned), (override));
  // The Send overloads take two, four, five and six arguments, so an expectation picks its
  // overload by the number of matchers it lists.
  MOCK_METHOD(bool, Send, (const void*, int), (override));
  MOCK_METHOD(bool, Send, (unsigned short, const void*, int, duv::IOSESSIONCHANNEL), (override));
  MOCK_METHOD(bool, Send, (unsigned short, const void*, int, duv::IOSESSIONCHANNEL, unsigned), (override));
  MOCK_METHOD(bool, Send, (unsigned char, unsigned char, unsigned short, const void*, int, duv::IOSESSIONCHANNEL),
              (override));
  MOCK_METHOD(bool, SendEx,
              (unsigned char, unsigned char, unsigned short, const void*, int, duv::IOSESSIONCHANNEL, unsigned),
              (override));
  MOCK_METHOD(bool, SendTo, (const sockaddr_storage*, const void*, int), (override));
  MOCK_METHOD(bool, SendToEx, (const sockaddr_storage*, const void*, int, unsigned), (override));
  // By default the buffer is neither sent nor released, so its owner has to be settled by the
  // test's action.
  MOCK_METHOD(bool, SendBuffer, (duv::OutBuffer*), (override));
  MOCK_METHOD(bool, SendToBuffer, (const sockaddr_storage*, duv::OutBuffer*), (override));
  MOCK_METHOD(bool, PostReceive, (int), (override));
  // Nothing is written through the output pointers unless the test's action does it, for example
  // with SetArgPointee; this goes for the other getters with output pointers too.
  MOCK_METHOD(bool, GetLocalName, (char*, int, unsigned short*), (override));
  MOCK_METHOD(bool, GetPeerName, (char*, int, unsigned short*), (override));
  MOCK_METHOD(bool, SetSendBufferSize, (int), (override));
  MOCK_METHOD(bool, GetSendBufferSize, (int*), (override));
  MOCK_METHOD(bool, SetRecvBufferSize, (int), (override));
  MOCK_METHOD(bool, GetRecvBufferSize, (int*), (override));
  MOCK_METHOD(bool, GetUnSendNum, (int*), (override));
  MOCK_METHOD(bool, SetTimer, (unsigned, unsigned, uint64_t, bool), (override));
  MOCK_METHOD(bool, SetUnrecvTimer, (unsigned), (override));
  MOCK_METHOD(bool, SetUnsendTimer, (unsigned), (override));
  MOCK_METHOD(bool, KillTimer, (unsigned), (override));
  MOCK_METHOD(bool, KillUnrecvTimer, (), (override));
  MOCK_METHOD(bool, KillUnsendTimer, (), (override));
  MOCK_METHOD(bool, SetUserData, (void*), (override));
  MOCK_METHOD(bool, GetUserData, (void**), (override));
  MOCK_METHOD(bool, AddProperty, (unsigned, void*), (override));
  MOCK_METHOD(bool, GetProperty, (unsigned, void**), (override));
  MOCK_METHOD(bool, RemoveProperty, (unsigned, void**), (override));
  MOCK_METHOD(bool, RemoveAllProperties, (), (override));
  MOCK_METHOD(bool, ReplaceProperty, (unsigned, void*, void**), (override));
  MOCK_METHOD(bool, HasProperty, (unsigned), (override));
  MOCK_METHOD(void*, QueryKind, (int), (override));
  MOCK_METHOD(int, CloseSocket, (int), (override));
  // The Do methods are mocked apart from their public namesakes, so a call to GetLocalName never
  // reaches DoGetLocalName here.
  MOCK_METHOD(bool, DoGetLocalName, (char*, int, unsigned short*), (override));
  MOCK_METHOD(bool, DoGetPeerName, (char*, int, unsigned short*), (override));
  MOCK_METHOD(bool, DoSetSendBufferSize, (int), (override));
  MOCK_METHOD(bool, DoGetSendBufferSize, (int*), (override));
  MOCK_METHOD(bool, DoSetRecvBufferSize, (int), (override));
  MOCK_METHOD(bool, DoGetRecvBufferSize, (int*), (override));
  // The three reference methods keep no count, and Release deletes nothing. The test owns the mock
  // and must keep it alive for as long as the code under test may use it.
  MOCK_METHOD(int, AddRef, (), (override));
  MOCK_METHOD(int, Release, (), (override));
  MOCK_METHOD(int, RefCount, (), (override));
};

}  // namespace tvboxremote::testing
