<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CheckUpgrade</name>
    <message>
        <source>提示</source>
        <translation>prompt</translation>
    </message>
    <message>
        <source>无法运行更新程序</source>
        <translation>Unable to run update program</translation>
    </message>
    <message>
        <source>检测到有新固件，是否更新？</source>
        <translation>Detected new firmware, would you like to update it?</translation>
    </message>
    <message>
        <source>检测到有新版本软件，是否更新？</source>
        <translation>Detected a new version of software, would you like to update it?</translation>
    </message>
    <message>
        <source>新版本%1已发布。本软件所在的文件夹不可写入，请通过系统的软件包管理器更新。</source>
        <translation>Version %1 is available. This launcher&apos;s folder cannot be written to: please update it through your system&apos;s package manager.</translation>
    </message>
    <message>
        <source>软件更新</source>
        <translation>Software Update</translation>
    </message>
    <message>
        <source>运行更新程序失败</source>
        <translation>Failed to run update program</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>应用%1正在下载，请勿关闭窗口</source>
        <translation>App %1 is downloading, please do not close the window</translation>
    </message>
    <message>
        <source>应用%1运行中</source>
        <translation>App %1 is running</translation>
    </message>
    <message>
        <source>应用%1运行中，请关闭</source>
        <translation>Application %1 is running, please close it</translation>
    </message>
    <message>
        <source>应用下载中</source>
        <translation>App download in progress</translation>
    </message>
    <message>
        <source>应用下载失败</source>
        <translation>App download failed</translation>
    </message>
    <message>
        <source>应用下载完成</source>
        <translation>App download completed</translation>
    </message>
    <message>
        <source>应用下载进度：%1%</source>
        <translation>App download progress:%1%</translation>
    </message>
    <message>
        <source>应用启动中，请稍后</source>
        <translation>The application is starting, please wait</translation>
    </message>
    <message>
        <source>应用启动失败</source>
        <translation>App launch failed</translation>
    </message>
    <message>
        <source>当前设备型号为%1</source>
        <translation>The current device model is %1</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>prompt</translation>
    </message>
    <message>
        <source>无应用</source>
        <translation>no application</translation>
    </message>
    <message>
        <source>无数据</source>
        <translation>No Data</translation>
    </message>
    <message>
        <source>未检测到设备！</source>
        <translation>No device detected!</translation>
    </message>
    <message>
        <source>未知设备</source>
        <translation>Unknown device</translation>
    </message>
    <message>
        <source>检测到有新版本软件，是否更新？</source>
        <translation>Detected a new version of software, would you like to update it?</translation>
    </message>
    <message>
        <source>检测成功</source>
        <translation>Detection successful</translation>
    </message>
    <message>
        <source>正在检测设备</source>
        <translation>Detecting device</translation>
    </message>
    <message>
        <source>此软件支持以下设备型号</source>
        <translation>The software supports the following device models. Click to enter the demo.</translation>
    </message>
    <message>
        <source>网络不可用，请检查你的网络设置</source>
        <translation>The network is unavailable, please check your network settings</translation>
    </message>
    <message>
        <source>设备不支持</source>
        <translation>Device not supported</translation>
    </message>
    <message>
        <source>设备型号</source>
        <translation>Equipment model</translation>
    </message>
    <message>
        <source>请检查网络或者联系服务商</source>
        <translation>Please check the network or contact the service provider</translation>
    </message>
    <message>
        <source>请确保设备已经使用USB线连接到电脑</source>
        <translation>Please ensure that the device is connected to the computer using a USB cable</translation>
    </message>
    <message>
        <source>请稍后...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>软件更新：</source>
        <translation>Software update:</translation>
    </message>
    <message>
        <source>重新检测</source>
        <translation>Retest</translation>
    </message>
    <message>
        <source>重新识别</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
</context>
</TS>
