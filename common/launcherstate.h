#pragma once

// What the main window shows, as one code per combination of status texts and visible controls.
// The numbers never leave the program; the gaps are codes that no longer exist.
namespace LauncherState {

enum Code : int
{
    NoUnit = 0,          // "未检测到设备！" with the retry button
    Detecting = 1,       // busy bar while searching and identifying
    Identified = 2,      // "检测成功"; opens the model's application 300 ms later
    AppRunning = 11,     // "应用%1运行中"
    LaunchFailed = 12,   // "应用启动失败"
    CurrentModel = 13,   // "当前设备型号为%1" with "重新检测"
    NotSupported = 15,   // "设备不支持" with "重新检测"
    Starting = 16,       // "应用启动中，请稍后"
    DownloadFailed = 17, // "应用下载失败"
    Downloading = 18,    // "应用下载中" with the progress bar
    DownloadDone = 19,   // "应用下载完成"
    NoApplication = 20,  // "无应用": no catalogue at all
};

} // namespace LauncherState
