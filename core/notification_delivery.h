#pragma once

#include <cstdint>

class ZPOperatorDesc;

// The private codes of `desc` that the innermost notification delivery in progress hands out
// (0 outside a delivery): a receiver that speaks for other kinds' objects passes them on.
// Main thread only, as deliveries are.
uint32_t DeliveredNotificationsZP(const ZPOperatorDesc* desc);
