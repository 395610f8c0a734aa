// Puts the program-wide port table back when the scope ends, however it ends: a test
// that points COM ports at its own lines cannot leak them into the next test, even
// when a failed check returns early.
#pragma once

#include "link/SerialDriver.h"

class PortNamesGuard
{
public:
    PortNamesGuard() : m_saved(PortNames) {}
    ~PortNamesGuard() { PortNames = m_saved; }
    PortNamesGuard(const PortNamesGuard &) = delete;
    PortNamesGuard &operator=(const PortNamesGuard &) = delete;

private:
    PortTable m_saved;
};
