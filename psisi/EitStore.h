#pragma once
// Stand-in until the EPG store exists: transport streams and their services.

class CEitStore {
public:
    int TransportStreamCount() const { return 0; }
    int ServiceCount(int /*transportStream*/) const { return 0; }
};
