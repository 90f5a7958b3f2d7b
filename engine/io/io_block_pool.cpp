/*
 * Recycles blocks last in, first out, so Take hands out the one given back most recently; heap
 * calls in Take and Give run outside lock_.
 */
#include "engine/io/io_block_pool.h"

#include <new>

namespace duv {

IoBlockPool::IoBlockPool(size_t blockSize, size_t keep) : blockSize_(blockSize), keep_(keep) {
  // Give stops adding at keep_ blocks, so with this reserve its push_back does not reallocate
  // under lock_.
  free_.reserve(keep);
}

IoBlockPool::~IoBlockPool() {
  for (uint8_t* block : free_) delete[] block;
}

uint8_t* IoBlockPool::Take() {
  {
    CritScope cs(&lock_);
    if (!free_.empty()) {
      uint8_t* block = free_.back();
      free_.pop_back();
      return block;
    }
  }
  return new (std::nothrow) uint8_t[blockSize_];
}

void IoBlockPool::Give(uint8_t* block) {
  if (!block) return;
  {
    CritScope cs(&lock_);
    if (free_.size() < keep_) {
      free_.push_back(block);
      return;
    }
  }
  delete[] block;
}

size_t IoBlockPool::kept() {
  CritScope cs(&lock_);
  return free_.size();
}

}  // namespace duv
