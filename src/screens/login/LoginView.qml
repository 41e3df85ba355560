import QtQuick
import QtQuick.Controls.Basic
import TavrinVPN

// The sign-in screen: one centred column that scrolls when the window is too
// short, on the theme's gradient, without a title bar.
ThemedBackground {
    id: view
    required property LoginScreen screen

    objectName: "LoginScreen"

    readonly property string mailIcon: "M4.5 5.5h15a1.5 1.5 0 0 1 1.5 1.5v10a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17V7a1.5 1.5 0 0 1 1.5-1.5z M3.5 7l8.5 6 8.5-6"
    readonly property string lockIcon: "M7 10.5h10a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2v-6.5a2 2 0 0 1 2-2z M8 10.5V7.5a4 4 0 0 1 8 0v3"
    readonly property string eyeIcon: "M2 12c2.5-4.5 6-7 10-7s7.5 2.5 10 7c-2.5 4.5-6 7-10 7S4.5 16.5 2 12z M12 9a3 3 0 1 0 0 6 3 3 0 1 0 0-6z"
    readonly property string eyeOffIcon: eyeIcon + " M4 4l16 16"

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 80, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: 500
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(40, (parent.height - implicitHeight) / 2)
            spacing: 22

            Image {
                objectName: "loginLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 100
                sourceSize.width: width
                fillMode: Image.PreserveAspectFit
                source: Styles.theme.logo
                Accessible.role: Accessible.Graphic
                Accessible.name: "TavrinVPN"
            }

            StyledLabel {
                objectName: "configurationError"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textStyle: Styles.LabelStyle1
                text: view.screen.configurationError
            }

            DecoratedField {
                objectName: "emailBox"
                inputObjectName: "emailField"
                width: parent.width
                hint: Styles.inputBoxDecoration.hint
                iconPath: view.mailIcon
                text: view.screen.email
                onTextChanged: view.screen.email = text
                onAccepted: view.screen.login()
            }

            DecoratedField {
                objectName: "passwordBox"
                inputObjectName: "passwordField"
                width: parent.width
                hint: "Enter your password"
                iconPath: view.lockIcon
                echoMode: view.screen.passwordHidden ? TextInput.Password : TextInput.Normal
                text: view.screen.password
                onTextChanged: view.screen.password = text
                onAccepted: view.screen.login()
                trailing: LineIcon {
                    objectName: "passwordEye"
                    width: 22
                    height: 22
                    path: view.screen.passwordHidden ? view.eyeOffIcon : view.eyeIcon
                    color: Styles.inputBoxDecoration.iconColor
                    Accessible.role: Accessible.Button
                    Accessible.name: view.screen.passwordHidden ? "Show password" : "Hide password"
                    Accessible.onPressAction: view.screen.togglePasswordHidden()
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        cursorShape: Qt.PointingHandCursor
                        onClicked: view.screen.togglePasswordHidden()
                    }
                }
            }

            StyledButton {
                id: loginButton
                objectName: "loginButton"
                anchors.horizontalCenter: parent.horizontalCenter
                buttonStyle: Styles.buttonStyle
                text: "Login"
                onClicked: view.screen.login()
                contentItem: Item {
                    implicitWidth: caption.implicitWidth
                    implicitHeight: Math.max(caption.implicitHeight, 24)
                    StyledLabel {
                        id: caption
                        anchors.centerIn: parent
                        visible: !view.screen.loading
                        textStyle: Styles.LabelStyle
                        text: loginButton.text
                    }
                    ProgressRing {
                        objectName: "loginProgress"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        lineWidth: 3
                        visible: view.screen.loading
                        color: Styles.LabelStyle.color
                    }
                }
            }

            Row {
                id: divider
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: (column.width - dividerText.implicitWidth) / 2 - 12
                    height: 1
                    color: Styles.LabelStyle1.color
                    opacity: 0.5
                }
                StyledLabel {
                    id: dividerText
                    objectName: "dividerText"
                    textStyle: Styles.LabelStyle1
                    text: "or connect with"
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: (column.width - dividerText.implicitWidth) / 2 - 12
                    height: 1
                    color: Styles.LabelStyle1.color
                    opacity: 0.5
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 20
                SocialButton {
                    objectName: "googleButton"
                    text: "Google"
                    iconSource: "qrc:/assets/google.png"
                    windowWidth: view.width
                    onClicked: view.screen.signInWithGoogle()
                }
                SocialButton {
                    objectName: "appleButton"
                    text: "Apple"
                    iconSource: Styles.theme.appleMark
                    windowWidth: view.width
                    onClicked: view.screen.signInWithApple()
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                StyledLabel {
                    objectName: "signUpPrompt"
                    textStyle: Styles.LabelStyle1
                    text: "Don't have an account? "
                }
                LinkText {
                    objectName: "signUpLink"
                    textStyle: Styles.LabelStyleSingup
                    text: "Sign Up"
                    onActivated: view.screen.openSignUp()
                }
            }

            LinkText {
                objectName: "forgotPasswordLink"
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: Styles.LabelStyle1
                text: "Forgot Password"
                onActivated: view.screen.openForgotPassword()
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                LinkText {
                    objectName: "privacyPolicyLink"
                    textStyle: Styles.LabelStyle1
                    text: "Privacy Policy"
                    onActivated: view.screen.openPrivacyPolicy()
                }
                StyledLabel {
                    objectName: "linkSeparator"
                    textStyle: Styles.LabelStyle1
                    text: "|"
                    Accessible.ignored: true
                }
                LinkText {
                    objectName: "termsLink"
                    textStyle: Styles.LabelStyle1
                    text: "Terms of Service"
                    onActivated: view.screen.openTermsOfService()
                }
            }

            StyledLabel {
                objectName: "appVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: Styles.LabelStyle1
                text: view.screen.version
            }
        }
    }
}
