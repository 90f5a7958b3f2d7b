/*
 * Resolves the model at each call, either the one fixed at construction or the process's current
 * one.
 */
#include "app/box/services/TBModelRef.h"

#include "app/rcmodel/RemoteControllerModel.h"

TBModelRef TBModelRef::processModel() {
    TBModelRef ref;
    ref.m_followsProcess = true;
    return ref;
}

std::shared_ptr<PRCModelImpl> TBModelRef::get() const {
    return m_followsProcess ? RemoteControllerModel::defaultRCModel() : m_model;
}
