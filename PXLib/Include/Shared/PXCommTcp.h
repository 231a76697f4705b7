#pragma once
// The command layer's TCP transport (kind 3), on this machine's loopback
// only: it connects to 127.0.0.0/8 or ::1 and nothing else. Connections
// receive and dispatch on the main thread from tPXComm::Update. Received
// headers are checked whole before anything is allocated for them; a peer
// that sends a bad one is closed.

#include "PXComm.h"

// Registers the transport and the receive hook (start-up; once).
void PXCommTcp_Register();
tPXComm::tTransport* PXCommTcp_GetTransport();
// A connection over a socket that is already connected (a listening host's
// side); it is owned by the layer like any other connection.
tPXComm::tConnection* PXCommTcp_Adopt(int socket);
// Receives and dispatches what every TCP connection has waiting.
void PXCommTcp_Receive();
