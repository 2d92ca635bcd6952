#pragma once
// Whether the gateway is answering, and so how many uploads may run. Each file keeps its own
// back-off; this rule is the gateway's: once an upload finds it failing (no answer, a 5xx, a
// 429), one upload at a time goes out as a probe, on the same schedule of delays as a file's
// tries, and the others wait; the first upload the gateway takes resumes the normal pass. A
// backlog of a thousand files then costs a request every few seconds against a gateway that is
// down, not a thousand, and every file still goes up once it is back.
//
// No thread, clock or I/O of its own: the send loop hands in the time (monotonic seconds) and
// every answer. Main thread.

namespace tether {

class GatewayHealth {
  public:
    // Whether an answer says the gateway itself is failing, not the file it was sent.
    static bool IsGatewayFailure(bool success, long status);

    // Whether one more upload may start now, with inFlight running and at most maxInFlight.
    bool MayStart(int inFlight, int maxInFlight, double now) const;
    // An upload starts now (call only when MayStart said yes); while failing it is the probe.
    void Started();
    // An upload that was started has ended with this answer at now (monotonic seconds).
    void Answered(bool success, long status, double now);
    // An upload that was started ended without a request (its file held nothing to send).
    void Abandoned();

    bool Failing() const { return _failing; }
    // Probes that failed in a row (1 once failing starts).
    int Failures() const { return _failures; }
    // When the next probe may go (monotonic seconds); meaningful while failing.
    double NextProbeAt() const { return _nextProbeAt; }

  private:
    bool _failing = false;
    bool _probeInFlight = false;
    int _failures = 0;
    double _nextProbeAt = 0.0;
};

}  // namespace tether
