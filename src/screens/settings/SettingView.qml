import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// "Settings": a title bar on the diagonal gradient, then, on the horizontal
// one, a scrolling column of three sections: the account and its service, the
// VPN protocol, and the client (legal pages, theme, version).
ThemedBackground {
    id: view
    required property SettingScreen screen

    objectName: "SettingScreen"

    DiagonalGradient {
        anchors.fill: topBar
    }

    TitleBar {
        id: topBar
        objectName: "settingsTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        color: "transparent"
        iconColor: Styles.theme.gradientBarIcon
        showsBack: true
        title: "Settings"
        titleObjectName: "settingsTitle"
        menu: view.screen.menu
        onBackRequested: view.screen.back()
    }

    Flickable {
        objectName: "settingsBody"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        contentHeight: sections.implicitHeight + 2 * sections.y
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: sections
            x: 20
            y: 20
            width: parent.width - 2 * x
            spacing: 24

            Column {
                width: parent.width
                spacing: 10

                SectionHeading {
                    objectName: "accountHeading"
                    text: "Account Details"
                }
                SettingRow {
                    objectName: "emailRow"
                    width: parent.width
                    icon: "qrc:/assets/profile.png"
                    label: "Email ID"
                    value: view.screen.email
                }
                SettingRow {
                    objectName: "servicesRow"
                    width: parent.width
                    icon: "qrc:/assets/service.png"
                    label: "Manage Services"
                    value: view.screen.planTitle
                    opens: true
                    onActivated: view.screen.openServices()

                    Image {
                        objectName: "servicesArrow"
                        width: 20
                        height: 20
                        sourceSize: Qt.size(width, height)
                        visible: view.screen.showsServicesArrow
                        fillMode: Image.PreserveAspectFit
                        source: Styles.theme.forwardArrow
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "Manage Services"
                        Accessible.ignored: true // part of the row's button
                    }
                }
                SettingRow {
                    objectName: "devicesRow"
                    width: parent.width
                    icon: "qrc:/assets/smart-devices.png"
                    label: "Active Devices"
                    value: view.screen.activeDevices
                }
                SettingRow {
                    objectName: "expiresRow"
                    width: parent.width
                    icon: "qrc:/assets/expired.png"
                    label: "Expires On"
                    value: view.screen.dueDate

                    Column {
                        StyledLabel {
                            objectName: "remainingDays"
                            anchors.right: parent.right
                            textStyle: Styles.LabelStyle1b
                            text: view.screen.remainingDays + " Days"
                        }
                        StyledLabel {
                            objectName: "remainingDaysCaption"
                            anchors.right: parent.right
                            textStyle: Styles.LabelStyle1b
                            text: "remains"
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 10

                SectionHeading {
                    objectName: "vpnHeading"
                    text: "VPN Settings"
                }
                SettingRow {
                    objectName: "protocolRow"
                    width: parent.width
                    implicitHeight: 60
                    icon: "qrc:/assets/shield.png"
                    label: "VPN Protocols"
                    value: "Automatic"
                }
            }

            Column {
                width: parent.width
                spacing: 10

                SectionHeading {
                    objectName: "appHeading"
                    text: "App Informations"
                }
                SettingRow {
                    objectName: "termsRow"
                    width: parent.width
                    icon: "qrc:/assets/term.png"
                    label: "Terms of Service"
                    opens: true
                    onActivated: view.screen.openTermsOfService()
                }
                SettingRow {
                    objectName: "privacyRow"
                    width: parent.width
                    icon: "qrc:/assets/privacy.png"
                    label: "Privacy Policy"
                    opens: true
                    onActivated: view.screen.openPrivacyPolicy()
                }
                SettingRow {
                    objectName: "themeRow"
                    width: parent.width
                    icon: "qrc:/assets/theme.png"
                    label: "Theme"

                    ThemeSwitch {
                        objectName: "themeSwitch"
                        checked: view.screen.darkMode
                        onToggled: view.screen.darkMode = checked
                        Accessible.name: "Dark theme"
                    }
                }
                SettingRow {
                    objectName: "versionRow"
                    width: parent.width
                    icon: "qrc:/assets/version.png"
                    label: "Version"
                    value: view.screen.version
                }
            }
        }
    }
}
