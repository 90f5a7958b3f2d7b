#pragma once

// The engine's facet over the speed measurement, reached with GetInterface(engine),
// which takes an engine reference that the facet's Release gives back.

#include "engine/io/speed/io_speed_manager.h"

namespace duv {

class IoEngine;
class IoESharedData;

class IoESpeed {
 public:
  static IoESpeed* GetInterface(IoEngine* engine);
  virtual int Release() = 0;
  virtual int StartMeasure(IoESpeedSink* sink, const SpeedTarget* targets, int count,
                           int packets, int extra) = 0;
  virtual int StartProbe(const SpeedTarget* target) = 0;
  virtual int GetResult(int taskId, SpeedTargetResult* out) = 0;
  virtual int StopMeasure(int taskId) = 0;

 protected:
  virtual ~IoESpeed() = default;
};

// Forwards to the shared data's speed manager; -1 without one.
class IoESpeedImpl : public IoESpeed {
 public:
  explicit IoESpeedImpl(IoESharedData* shared) : shared_(shared) {}
  int StartMeasure(IoESpeedSink* sink, const SpeedTarget* targets, int count, int packets,
                   int extra) override;
  int StartProbe(const SpeedTarget* target) override;
  int GetResult(int taskId, SpeedTargetResult* out) override;
  int StopMeasure(int taskId) override;

 protected:
  ~IoESpeedImpl() override = default;

 private:
  IoESharedData* shared_;
};

}  // namespace duv
