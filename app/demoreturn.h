#pragma once

// What the window showed when a tile started a demonstration, so that the window comes back to
// it when the demonstration ends: the model a demonstration shows is never the unit's.
class DemoReturn
{
public:
    // Every state the window shows, as it shows it.
    void shown(int state) { m_shown = state; }
    // A tile was clicked while `identifiedIndex` named the identified model.
    void remember(int identifiedIndex);
    // A start: for a detected unit the window comes back as it always has.
    void started(bool demonstration) { m_demonstration = demonstration; }
    bool demonstrationRunning() const { return m_demonstration; }

    struct Back
    {
        bool search;    // look for a unit again (what was shown is no longer true or was a search)
        int state;      // otherwise: the state to show again
        int modelIndex; // ...naming this model
    };
    // Where a "close" of the demonstration leads, given whether any unit is listed now.
    Back back(bool unitsListed) const;

private:
    int m_shown = -1;
    int m_state = -1;
    int m_index = 0;
    bool m_demonstration = false;
};
