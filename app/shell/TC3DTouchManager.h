#pragma once

// The home-screen quick actions: enter a meeting, arrange a meeting, the meeting schedule.
// Defined for systems 9 and later; nothing installs them yet. Main thread only.
class TC3DTouchManager {
 public:
  static void createShortCutItem();
};
