#pragma once
// Stand-in until the service directory exists.

class CServiceDirectory {};
