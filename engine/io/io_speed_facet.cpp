/*
 * Passes speed measurement calls on to the speed manager, which is fetched from the shared data on
 * each call and not cached; without one the result is -1.
 */
#include "engine/io/io_speed_facet.h"

#include "engine/io/io_engine_impl.h"

namespace duv {

IoESpeed* IoESpeed::GetInterface(IoEngine* engine) {
  return IoEngineImpl::AcquireFacet<IoESpeedImpl>(engine);
}

int IoESpeedImpl::StartMeasure(IoESpeedSink* sink, const SpeedTarget* targets, int count,
                               int packets, int extra) {
  IoESpeedManager* m = shared_->SpeedManager();
  return m ? m->StartMeasure(sink, targets, count, packets, extra) : -1;
}

int IoESpeedImpl::StartProbe(const SpeedTarget* target) {
  IoESpeedManager* m = shared_->SpeedManager();
  // The target is dereferenced here, so null is refused with -1; StartMeasure hands its pointers
  // on unchecked.
  return m && target ? m->StartProbe(*target) : -1;
}

int IoESpeedImpl::GetResult(int taskId, SpeedTargetResult* out) {
  IoESpeedManager* m = shared_->SpeedManager();
  return m ? m->GetResult(taskId, out) : -1;
}

int IoESpeedImpl::StopMeasure(int taskId) {
  IoESpeedManager* m = shared_->SpeedManager();
  return m ? m->StopMeasure(taskId) : -1;
}

}  // namespace duv
