#pragma once

#include <QPixmap>
#include <QWidget>

// A round progress indicator: the back image as the empty ring, the front image uncovered
// clockwise from the top as far as value / maximum of the full turn, and the percentage in the
// middle.
class RoundProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit RoundProgressBar(QWidget *parent = nullptr);

    int value() const { return m_value; }
    int maximum() const { return m_maximum; }
    void setMaximum(int maximum);

public slots:
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_value = 0;
    int m_maximum = 100;
    QPixmap m_back;
    QPixmap m_front;
};
