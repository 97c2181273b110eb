// The whole transport: core, sending and receiving, server side.
#pragma once

#include "tcpip/core.h"
#include "tcpip/sendrecv.h"
#include "tcpip/server.h"
