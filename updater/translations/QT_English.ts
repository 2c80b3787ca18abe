<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>软件更新</source>
        <translation>Software Update</translation>
    </message>
    <message>
        <source>更新准备中</source>
        <translation>Preparing the update</translation>
    </message>
    <message>
        <source>正在对软件包进行更新，请稍后...</source>
        <translation>Updating the software package, please wait...</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>非法操作</source>
        <translation>Illegal operation</translation>
    </message>
    <message>
        <source>软件正在下载，请勿关闭窗口</source>
        <translation>Downloading the software, please do not close the window</translation>
    </message>
    <message>
        <source>更新中</source>
        <translation>Updating </translation>
    </message>
    <message>
        <source>下载地址错误</source>
        <translation>Invalid download address</translation>
    </message>
    <message>
        <source>请确保网络通畅</source>
        <translation>Please make sure the network connection is working</translation>
    </message>
    <message>
        <source>软件更新失败</source>
        <translation>Software update failed</translation>
    </message>
    <message>
        <source>下载完成，窗口即将自动关闭</source>
        <translation>Download complete, the window will close automatically</translation>
    </message>
    <message>
        <source>请关闭%1应用以便继续更新</source>
        <translation>Please close the %1 application to continue the update</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>软件更新成功</source>
        <translation>Software updated successfully</translation>
    </message>
    <message>
        <source>软件解压更新失败</source>
        <translation>Failed to unpack the software update</translation>
    </message>
    <message>
        <source>软件解压运行失败，可以按重试再来一次
或者找到%1文件自行解压运行</source>
        <translation>Unpacking or starting the software failed. Press Retry to try again,
or unpack and run the file %1 yourself</translation>
    </message>
    <message>
        <source>无法写入软件所在的文件夹%1，请确认有写入权限后重试</source>
        <translation>Cannot write to the software's folder %1. Make sure you may write there, then retry</translation>
    </message>
</context>
</TS>
